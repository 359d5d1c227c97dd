// The firmware update procedure: from a chosen HEX file to the last bank sent.
#pragma once

#include <string>

#include "platform/WinApi.h"
#include "platform/vcl/Classes.h"

// Runs one update on device: clears the log and the buffers, loads fileName, then
// sends 0xDF, 0xDA, 0xD0 with block 0 and 0xD1 for banks 0 to 31, stopping at the
// first failure. Every step and every failure is a line of log; nothing is returned.
// Errors of the loader (EFOpenError, EConvertError, ...) pass through uncaught.
void RunFirmwareUpdate(const std::string& fileName, HANDLE device, TStrings& log);

// The button's order: show the chooser; on cancel return having touched nothing
// (log, buffers, device); otherwise run the update on the chosen file.
// Chooser needs bool Execute() and a FileName() with the full path.
template <class Chooser>
void ChooseFileAndRunUpdate(Chooser& chooser, HANDLE device, TStrings& log) {
  if (!chooser.Execute()) return;
  RunFirmwareUpdate(chooser.FileName(), device, log);
}
