// updatefw flash FILE --device X: [--device Y: ...] | --all-removable: the window's
// update on one or many devices, with the checks before anything is sent, a
// confirmation, progress, a report of what went wrong, logs and JSON Lines.
#pragma once

#include <string>
#include <vector>

#include "cli/Updatefw.h"
#include "flash/DeviceCatalog.h"

namespace cli {

struct FlashRequest {
  std::string file;
  std::vector<std::string> devices;
  bool allRemovable = false;
  std::string expect;
  bool allowFixedDisk = false;
  bool allowCdrom = false;
  bool allowMounted = false;
  bool noLock = false;
  bool yes = false;
  bool json = false;
  std::string logFile;         // one device
  std::string logDir;          // one log per device
  std::string report;          // --report FILE.csv: a row per device
  int jobs = 0;                // 0: all at once
  int returnTimeout = 30;      // seconds to wait for each device to come back; 0: none
  std::string expectRevision;  // the revision it must come back with ("" any)
  std::string toolVersion;
  std::string command = "flash";  // the command that flashes, for the logs' first line
};

// Runs the command on catalog's devices; returns the exit code.
int RunFlash(const FlashRequest& request, DeviceCatalog& catalog, CliStreams& io);

}  // namespace cli
