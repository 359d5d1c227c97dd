#include "cli/ExitCodes.h"

#include <algorithm>
#include <cstdio>

namespace cli {

const ExitCodeInfo& InfoOf(ExitCode code) {
  for (const ExitCodeInfo& info : kExitCodes) {
    if (info.code == code) return info;
  }
  // A code outside the table is a fault of ours: say so rather than guess.
  return code == ExitCode::Internal ? kExitCodes[0] : InfoOf(ExitCode::Internal);
}

std::string ExitLine(ExitCode code) {
  return "exit " + std::to_string(static_cast<int>(code)) + ": " + InfoOf(code).meaning;
}

std::string ExitCodeHelp(const std::vector<ExitCode>& only) {
  std::string text = "Exit status:\n";
  for (const ExitCodeInfo& info : kExitCodes) {
    if (!only.empty() && std::find(only.begin(), only.end(), info.code) == only.end()) continue;
    char line[160];
    std::snprintf(line, sizeof line, "  %3d  %s\n", static_cast<int>(info.code), info.meaning);
    text += line;
  }
  text +=
      "flash: 0 only when every device accepted all 35 commands and every log was written whole;\n"
      "a device that was flashed but whose log could not be written gives 15 (its result says "
      "flashed).\n";
  return text;
}

}  // namespace cli
