// The exit codes of updatefw as the commands show them: the one table is
// scsi/ExitCodeTable.h (a device's result is one of its codes too).
#pragma once

#include <string>
#include <vector>

#include "scsi/ExitCodeTable.h"

namespace cli {

using ::ExitCode;
using ::ExitCodeInfo;
using ::kExitCodes;

const ExitCodeInfo& InfoOf(ExitCode code);

// "exit 65: the HEX file is refused"
std::string ExitLine(ExitCode code);

// The table for --help: one line per code, or per code of only when given.
std::string ExitCodeHelp(const std::vector<ExitCode>& only = {});

}  // namespace cli
