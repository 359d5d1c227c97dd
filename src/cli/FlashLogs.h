// The logs of one flash, one per device that is sent to (--log FILE or --log-dir DIR):
// opened with their headers before anyone is asked, so that a log that cannot be
// written refuses the flash before anything is sent; then the window's lines and each
// device's report; closed at the end. A failure to write stays with its log.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/FlashLog.h"
#include "cli/Output.h"
#include "flash/FlashSession.h"

namespace cli {

struct FlashRequest;
struct LoadedFile;

class FlashLogs {
 public:
  // --log-dir DIR: whether DIR is a folder logs can be created in (a missing name or
  // one that is not a directory refuses every device); Open checks it first, and watch
  // before its station starts. Result: the failure, or none (also without --log-dir).
  static std::optional<Failure> CheckFolder(const FlashRequest& request);
  // Opens the log of each Ready device of runs and writes its header. Result: the
  // failure of the first log that cannot be opened or take its header (those opened
  // before it stay open, for Close to note why nothing was sent).
  std::optional<Failure> Open(const FlashRequest& request, const LoadedFile& file,
                              const std::vector<DeviceRun>& runs);
  // The window's first lines, in each log, once the run is to reach the devices: a
  // log that cannot take them still refuses the flash.
  std::optional<Failure> Start(const std::vector<std::string>& loadLines);
  // A line in the device's log, if it has one. While the devices are sent to, the
  // device's own worker and the notice of a signal write to its log, under the
  // console's lock.
  void WriteLine(const DeviceRun& run, const std::string& line);
  // A line in every log (a note, a notice of interruption).
  void WriteLineToAll(const std::string& line);
  // Ends each log; those of a flash that did not start get notSent as their last line.
  void Close(const std::string& notSent = "");

  // The device's log, or null when it has none.
  const FlashLog* Of(const DeviceRun& run) const;
  // Whether any log was not written whole.
  bool AnyFailed() const;

 private:
  std::map<std::string, std::unique_ptr<FlashLog>> logs_;  // by device
};

// A log that was not written whole, on the err stream, with what became of its device.
void WriteLogFailures(CliStreams& io, const std::vector<DeviceRun>& runs, const FlashLogs& logs);

}  // namespace cli
