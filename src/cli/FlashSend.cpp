// The sending step of a flash: the window's update on every Ready device at once,
// with what the operator sees meanwhile and what goes into the logs.
#include <algorithm>
#include <mutex>
#include <optional>
#include <ostream>

#include "cli/FlashDisplay.h"
#include "cli/FlashReport.h"
#include "cli/FlashSteps.h"
#include "cli/Interruption.h"
#include "platform/awake/KeepAwake.h"

namespace cli {
namespace {

// "step 11/35 (0xD1 bank 7)"
std::string StepName(const UpdateStep& step) {
  return "step " + std::to_string(step.number) + "/" + std::to_string(kUpdateStepCount) + " (" +
         CommandName(step) + ")";
}

// Called from the workers: one lock keeps lines whole and the screen consistent.
class ConsoleEvents : public FlashEvents {
 public:
  // Before the workers start: which devices they will send to is known then, and a
  // device they do not send to is never changed by them.
  ConsoleEvents(const FlashRequest& request, const LoadedFile& file, CliStreams& io, Output& output,
                std::vector<DeviceRun>& runs, FlashLogs& logs, CsvReport* report)
      : request_(request),
        file_(file),
        io_(io),
        output_(output),
        many_(runs.size() > 1),
        logs_(logs),
        report_(report) {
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

  // Each command's line is in the log before it goes out and its outcome after, so
  // that a log cut short (SIGKILL, power loss) still names the command in flight.
  void StepStarting(const DeviceRun& run, const UpdateStep& step) override {
    std::lock_guard<std::mutex> lock(mutex_);
    logs_.WriteLine(run, SendingLogLine(step));
    if (display_) display_->StepStarting(run, step);
  }

  void StepDone(const DeviceRun& run, const StepReport& step) override {
    std::lock_guard<std::mutex> lock(mutex_);
    logs_.WriteLine(run, SentLogLine(step));
    if (request_.json) output_.Write(StepJson(run, step));
  }

  bool StopRequested() override { return Interruption::Requested(); }

  // Once every device is done: the logs are closed under the lock, so that a late
  // signal's notice never writes to one meanwhile.
  void CloseLogs() {
    std::lock_guard<std::mutex> lock(mutex_);
    logsClosed_ = true;
    logs_.Close();
  }

  // A remark for every log, not for the screen: not an error.
  void LogNote(const std::string& note) {
    std::lock_guard<std::mutex> lock(mutex_);
    logs_.WriteLineToAll("note: " + note);
  }

  // A request to stop, from the signal's watcher: on the err stream and in every log.
  void Interrupted(int count, const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string notice =
        count == 1 ? FirstInterruptionNotice(what) : RepeatedInterruptionNotice(what);
    if (!logsClosed_) logs_.WriteLineToAll(notice);
    if (display_) display_->Clear();
    io_.err << "updatefw: " << notice << '\n';
    io_.err.flush();
  }

  void DeviceFinished(const DeviceRun& run) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : FinishedLogLines(run)) logs_.WriteLine(run, line);
    if (report_ != nullptr) report_->Write(ReportRow(file_, run, run.exitCode));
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
  const LoadedFile& file_;
  CliStreams& io_;
  Output& output_;
  const bool many_;
  FlashLogs& logs_;  // only the device's own worker writes to its log
  CsvReport* report_;
  std::mutex mutex_;
  bool logsClosed_ = false;
  std::optional<FlashDisplay> display_;  // on a terminal, in text
};

}  // namespace

std::string SendingLogLine(const UpdateStep& step) { return "sending " + StepName(step); }

std::string SentLogLine(const StepReport& step) {
  return "sent " + StepName(step.step) + ": " +
         (step.accepted ? std::string("accepted")
                        : "not accepted, " + DescribeFailure(step.result).summary) +
         " (" + std::to_string(static_cast<long long>(step.milliseconds + 0.5)) + " ms)";
}

std::vector<std::string> FinishedLogLines(const DeviceRun& run) {
  std::vector<std::string> lines = FailureReportLines(run);
  lines.push_back(DeviceResultLine(run));
  return lines;
}

std::optional<Failure> SendToReadyDevices(const FlashRequest& request, const LoadedFile& file,
                                          std::vector<DeviceRun>& runs, const FlashOptions& options,
                                          FlashLogs& logs, DeviceCatalog& catalog, CliStreams& io,
                                          Output& output, CsvReport* report) {
  // From here on the run reaches the devices: the window's first lines, then theirs;
  // when every device was refused, none is reached and the window's lines are not said.
  const bool anyReady = std::any_of(runs.begin(), runs.end(), [](const DeviceRun& run) {
    return run.state == DeviceState::Ready;
  });
  if (anyReady) {
    if (std::optional<Failure> failure = logs.Start(file.loadLines)) {
      logs.Close(failure->file + ": " + failure->message);
      return failure;
    }
    if (!request.json) {
      for (const std::string& line : file.loadLines) io.out << line << '\n';
    }
  }
  ConsoleEvents events(request, file, io, output, runs, logs, report);
  // From here to the last result a signal stops the devices between two commands.
  const Interruption interruption(
      [&events](int count, const std::string& what) { events.Interrupted(count, what); });
  // Neither sleep nor shutdown until the last device is done.
  const platform::KeepAwake awake;
  if (!awake.Note().empty()) events.LogNote(awake.Note());
  SendToDevices(runs, *file.blocks, options, events, catalog);
  interruption.AwaitNotices();  // a request's notice belongs in the logs it stopped
  events.CloseLogs();
  return std::nullopt;
}

}  // namespace cli
