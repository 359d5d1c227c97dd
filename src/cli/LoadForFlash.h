// The firmware file of a flash, loaded once with the window's own first half of an
// update (LoadUpdateFile), with what the report and the logs need of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LoadedFirmware {
  bool loaded = false;
  int exitCode = 0;        // 15 the file cannot be opened or read, 65 refused
  std::string error;       // why not, as inspect says it
  std::uintmax_t fileSize = 0;
  std::string fileSha256;  // of the file's bytes, hex
};

// Loads path into FwImage and FwBlocks; lines receives the window's log lines.
LoadedFirmware LoadForFlash(const std::string& path, std::vector<std::string>& lines);
