#include "cli/ExitCodes.h"

#include <algorithm>
#include <cstdio>

namespace cli {

const ExitCodeInfo& InfoOf(ExitCode code) {
  for (const ExitCodeInfo& info : kExitCodes) {
    if (info.code == code) return info;
  }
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
  return text;
}

}  // namespace cli
