// `updatefw flash FILE --device X: [--device Y: ...] | --all-removable ...`: the
// window's update on one or many devices, with the checks before anything is sent,
// a confirmation, progress, a report of what went wrong, logs and JSON Lines.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "flash/DeviceCatalog.h"
#include "flash/FlashSession.h"

struct FlashRequest {
  std::string file;
  std::vector<std::string> devices;
  bool allRemovable = false;
  std::string expect;
  bool allowFixedDisk = false;
  bool allowMounted = false;
  bool yes = false;
  bool json = false;
  std::string logFile;  // one device
  std::string logDir;   // one log per device
  int jobs = 0;
  std::string toolVersion;
};

struct FlashConsole {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  bool inIsTerminal = false;
  bool errIsTerminal = false;
};


// Runs the command; the firmware file is loaded first, and a refused file touches
// no device. Returns the exit code.
int RunFlash(const FlashRequest& request, DeviceCatalog& catalog, FlashConsole& console);
