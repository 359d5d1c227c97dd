// The commands of updatefw, one file each. A command adds its CLI11 subcommand to the
// program; when the command line selects it, it leaves in `selected` the run of
// that command with the options given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Updatefw.h"

namespace cli {

using CommandRun = std::function<int(CliStreams&)>;

// A whole number in decimal digits that is one of allowed, with the reason in words
// when it is not ("abc is not a number", "20 is not 16 or 32"). For ->transform: the
// value goes on in plain decimal, so that "020" is never read as octal.
CLI::Validator WholeNumberOneOf(const std::vector<int>& allowed);
// The same for a number from low to high.
CLI::Validator WholeNumberFromTo(int low, int high);

// A file's name: never empty. An empty one ("$LOG" with the variable unset) is a usage
// error, never "no log" or a file error that names no file.
CLI::Validator NamesAFile();

void AddInspectCommand(CLI::App& program, CommandRun& selected);
void AddPlanCommand(CLI::App& program, CommandRun& selected);
void AddConvertCommand(CLI::App& program, CommandRun& selected);
void AddDiffCommand(CLI::App& program, CommandRun& selected);

struct DeviceChoice;
// The device commands: devices is filled by the global --simulate option.
void AddListCommand(CLI::App& program, CommandRun& selected, const DeviceChoice& devices);
void AddFlashCommand(CLI::App& program, CommandRun& selected, const DeviceChoice& devices);
void AddWatchCommand(CLI::App& program, CommandRun& selected, const DeviceChoice& devices);

}  // namespace cli
