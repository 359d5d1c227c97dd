// The exit codes of updatefw: one per class of failure. Where sg3_utils has the same
// class, the code is sg3_utils' (scripts already decode those); ours are above 64.
#pragma once

#include <string>

namespace cli {

enum class ExitCode : int {
  Success = 0,
  Usage = 1,       // sg3_utils: syntax error
  FileError = 15,  // sg3_utils: file error
  HexRefused = 65,
  Internal = 70,
};

struct ExitCodeInfo {
  ExitCode code;
  const char* name;     // in JSON: "file-error"
  const char* meaning;  // in the last line of text output: "exit 15: <meaning>"
};

inline constexpr ExitCodeInfo kExitCodes[] = {
    {ExitCode::Success, "success", "success"},
    {ExitCode::Usage, "usage", "the command line is wrong (unknown option, missing argument)"},
    {ExitCode::FileError, "file-error", "the file cannot be opened or read, or OUT cannot be written"},
    {ExitCode::HexRefused, "hex-refused", "the HEX file is refused"},
    {ExitCode::Internal, "internal-error", "internal error: a result failed its own check"},
};

const ExitCodeInfo& InfoOf(ExitCode code);

// "exit 65: the HEX file is refused"
std::string ExitLine(ExitCode code);

// The table for --help: one line per code.
std::string ExitCodeHelp();

}  // namespace cli
