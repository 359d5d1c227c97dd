// The commands of updatefw, one file each. A command adds its CLI11 subcommand to the
// program; when the command line selects it, it leaves in `selected` the run of
// that command with the options given.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

#include "cli/Updatefw.h"

namespace cli {

using CommandRun = std::function<int(CliStreams&)>;

void AddInspectCommand(CLI::App& program, CommandRun& selected);
void AddPlanCommand(CLI::App& program, CommandRun& selected);
void AddConvertCommand(CLI::App& program, CommandRun& selected);

struct DeviceChoice;
// The device commands: devices is filled by the global --simulate option.
void AddListCommand(CLI::App& program, CommandRun& selected, const DeviceChoice& devices);
void AddFlashCommand(CLI::App& program, CommandRun& selected, const DeviceChoice& devices);

}  // namespace cli
