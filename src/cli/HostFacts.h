// Facts about the machine for the header of a flash log.
#pragma once

#include <string>

// The computer's name, or "" when the platform does not tell it.
std::string HostName();
// Whether the process runs with the rights to open devices without asking: an
// elevated token on Windows, root on Linux.
bool RunningElevated();
// The local time, "2026-12-18 17:02:03 +0100".
std::string LocalTimeText();
// The local time for a file name, to the millisecond: "20261218-170203.123".
std::string LocalTimeStamp();
// The number of this process.
unsigned long ProcessId();
