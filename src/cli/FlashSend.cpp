// The sending step of a flash: the window's update on every Ready device at once,
// with what the operator sees meanwhile and what goes into the logs.
#include <mutex>
#include <optional>
#include <ostream>

#include "cli/FlashDisplay.h"
#include "cli/FlashReport.h"
#include "cli/FlashSteps.h"

namespace cli {
namespace {

// Called from the workers: one lock keeps lines whole and the screen consistent.
class ConsoleEvents : public FlashEvents {
 public:
  // Before the workers start: which devices they will send to is known then, and a
  // device they do not send to is never changed by them.
  ConsoleEvents(const FlashRequest& request, CliStreams& io, Output& output, std::vector<DeviceRun>& runs,
                FlashLogs& logs)
      : request_(request), io_(io), output_(output), many_(runs.size() > 1), logs_(logs) {
    // Only on a terminal: a pipe or a log never gets control characters.
    if (!request.json && io.stderrIsTerminal)
      display_.emplace(LiveLines(io.err, io.errTerminalSize, io.errEraseRowsAbove), runs);
  }

  void LogLine(const DeviceRun& run, const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    logs_.WriteLine(run, line);
    if (request_.json || many_) return;
    if (display_) display_->Clear();
    io_.out << line << '\n';
    io_.out.flush();
  }

  void StepStarting(const DeviceRun& run, const UpdateStep& step) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (display_) display_->StepStarting(run, step);
  }

  void StepDone(const DeviceRun& run, const StepReport& step) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (request_.json) output_.Write(StepJson(run, step));
  }

  void DeviceFinished(const DeviceRun& run) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : FailureReportLines(run)) logs_.WriteLine(run, line);
    logs_.WriteLine(run, DeviceResultLine(run));
    if (request_.json) return;
    if (display_) {
      display_->DeviceFinished(run);
    } else if (many_) {
      io_.out << DeviceResultLine(run) << '\n';
      io_.out.flush();
    }
  }

 private:
  const FlashRequest& request_;
  CliStreams& io_;
  Output& output_;
  const bool many_;
  FlashLogs& logs_;  // only the device's own worker writes to its log
  std::mutex mutex_;
  std::optional<FlashDisplay> display_;  // on a terminal, in text
};

}  // namespace

std::optional<Failure> SendToReadyDevices(const FlashRequest& request, const LoadedFile& file,
                                          std::vector<DeviceRun>& runs, const FlashOptions& options,
                                          FlashLogs& logs, DeviceCatalog& catalog, CliStreams& io,
                                          Output& output) {
  // From here on the run reaches the devices: the window's first lines, then theirs.
  if (std::optional<Failure> failure = logs.Start(file.loadLines)) {
    logs.Close(failure->file + ": " + failure->message);
    return failure;
  }
  if (!request.json) {
    for (const std::string& line : file.loadLines) io.out << line << '\n';
  }
  ConsoleEvents events(request, io, output, runs, logs);
  SendToDevices(runs, *file.blocks, options, events, catalog);
  logs.Close();
  return std::nullopt;
}

}  // namespace cli
