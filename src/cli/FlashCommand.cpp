#include "cli/FlashCommand.h"

#include <algorithm>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

#include "cli/Commands.h"
#include "cli/DevicePlatform.h"
#include "cli/FirmwareFile.h"
#include "cli/FlashDisplay.h"
#include "cli/FlashLog.h"
#include "cli/FlashReport.h"
#include "cli/HostFacts.h"
#include "cli/Interruption.h"
#include "cli/Output.h"
#include "cli/Version.h"
#include "firmware/HexFileText.h"
#include "firmware/NumberText.h"
#include "firmware/Sha256.h"
#include "platform/awake/KeepAwake.h"
#include "platform/rtl/FileSystem.h"

namespace cli {
namespace {


// What the operator sees while the devices are flashed, and what goes into the logs.
// Called from the workers: one lock keeps lines whole and the screen consistent.
class ConsoleEvents : public FlashEvents {
 public:
  // Before the workers start: which devices they will send to is known then, and a
  // device they do not send to is never changed by them.
  ConsoleEvents(const FlashRequest& request, CliStreams& io, Output& output, std::vector<DeviceRun>& runs,
                const std::map<std::string, std::unique_ptr<FlashLog>>& logs)
      : request_(request), io_(io), output_(output), many_(runs.size() > 1), logs_(logs) {
    // Only on a terminal: a pipe or a log never gets control characters.
    if (!request.json && io.stderrIsTerminal)
      display_.emplace(LiveLines(io.err, io.errTerminalSize, io.errEraseRowsAbove), runs);
  }

  void LogLine(const DeviceRun& run, const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLog(run, line);
    if (request_.json || many_) return;
    if (display_) display_->Clear();
    io_.out << line << '\n';
    io_.out.flush();
  }

  // Each command's line is in the log before it goes out and its outcome after, so
  // that a log cut short (SIGKILL, power loss) still names the command in flight.
  void StepStarting(const DeviceRun& run, const UpdateStep& step) override {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLog(run, "sending " + StepName(step));
    if (display_) display_->StepStarting(run, step);
  }

  void StepDone(const DeviceRun& run, const StepReport& step) override {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLog(run, "sent " + StepName(step.step) + ": " +
                      (step.accepted ? std::string("accepted") : "not accepted, " + DescribeFailure(step.result).summary) +
                      " (" + std::to_string(static_cast<long long>(step.milliseconds + 0.5)) + " ms)");
    if (request_.json) output_.Write(StepJson(run, step));
  }

  bool StopRequested() override { return Interruption::Requested(); }

  // Once every device is done: the logs are closed under the lock, so that a late
  // signal's notice never writes to one meanwhile.
  void CloseLogs() {
    std::lock_guard<std::mutex> lock(mutex_);
    logsClosed_ = true;
    for (const auto& [device, log] : logs_) log->Close();
  }

  // A remark for every log, not for the screen: not an error.
  void LogNote(const std::string& note) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [device, log] : logs_) log->WriteLine("note: " + note);
  }

  // A request to stop, from the signal's watcher: on the err stream and in every log.
  void Interrupted(int count, const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string notice = count == 1 ? FirstInterruptionNotice(what) : RepeatedInterruptionNotice(what);
    if (!logsClosed_) {
      for (const auto& [device, log] : logs_) log->WriteLine(notice);
    }
    if (display_) display_->Clear();
    io_.err << "updatefw: " << notice << '\n';
    io_.err.flush();
  }

  void DeviceFinished(const DeviceRun& run) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : FailureReportLines(run)) WriteLog(run, line);
    WriteLog(run, DeviceResultLine(run));
    if (request_.json) return;
    if (display_) {
      display_->DeviceFinished(run);
    } else if (many_) {
      io_.out << DeviceResultLine(run) << '\n';
      io_.out.flush();
    }
  }

 private:
  // "step 11/35 (0xD1 bank 7)"
  static std::string StepName(const UpdateStep& step) {
    return "step " + std::to_string(step.number) + "/" + std::to_string(kUpdateStepCount) + " (" + CommandName(step) +
           ")";
  }

  // Under the lock: the device's worker and the notice of a signal write to a log.
  // A failure stays with the log.
  void WriteLog(const DeviceRun& run, const std::string& line) {
    auto found = logs_.find(run.target.name);
    if (found != logs_.end()) found->second->WriteLine(line);
  }

  const FlashRequest& request_;
  CliStreams& io_;
  Output& output_;
  const bool many_;
  const std::map<std::string, std::unique_ptr<FlashLog>>& logs_;
  std::mutex mutex_;
  bool logsClosed_ = false;
  std::optional<FlashDisplay> display_;  // on a terminal, in text
};

// What the flash loaded: the file's digest and size, and the digest of what is sent.
struct LoadedFile {
  std::size_t size = 0;
  std::string sha256;        // of the file's bytes
  std::string blocksSha256;  // of the 32 blocks, as they go out
  std::vector<HexWarning> warnings;  // of the file as a whole: what the loader drops unsaid
};

using Logs = std::map<std::string, std::unique_ptr<FlashLog>>;  // by device

const FlashLog* LogOf(const Logs& logs, const DeviceRun& run) {
  auto found = logs.find(run.target.name);
  return found == logs.end() ? nullptr : found->second.get();
}

// A device's code: the device's own result first; a device that was flashed but whose
// log was not written whole is a file error, so that exit 0 still means flashed and logged.
ExitCode DeviceCode(const DeviceRun& run, const FlashLog* log) {
  if (run.state != DeviceState::Flashed) return static_cast<ExitCode>(run.exitCode);
  return log != nullptr && !log->Error().empty() ? ExitCode::FileError : ExitCode::Success;
}

Json ResultJson(const FlashRequest& request, const LoadedFile& file, const DeviceRun& run, const FlashLog* log) {
  const ExitCode code = DeviceCode(run, log);
  Json object;
  object["type"] = "result";
  object["tool_version"] = request.toolVersion;
  object["file"] = request.file;
  object["sha256"] = file.sha256;
  object["sent_sha256"] = file.blocksSha256;
  Json warnings = Json::array();
  for (const HexWarning& warning : file.warnings) warnings.push_back(WarningJson(warning));
  object["warnings"] = std::move(warnings);
  object["device"] = run.target.name;
  object["kind"] = run.target.kind;
  object["identity"] = IdentityJson(run.identity);
  object["state"] = StateName(run.state);
  object["ok"] = run.state == DeviceState::Flashed;
  object["failed_step"] = run.failedStep > 0 ? Json(run.failedStep) : Json(nullptr);
  object["exit_code"] = static_cast<int>(code);
  object["exit_name"] = InfoOf(code).name;
  object["seconds"] = run.seconds;
  if (run.state != DeviceState::Flashed) object["error"] = run.reason;
  if (run.failedStep > 0) {
    object["command"] = CommandName(UpdateStepAt(run.failedStep));
    object["sense"] = SenseJson(run.failure);
    object["device_state"] = run.DeviceStateAdvice();
  }
  if (run.state == DeviceState::Interrupted) {
    object["last_step"] = run.lastStep;
    object["written"] = run.PartlyWritten() ? "partly" : "nothing";
    object["device_state"] = run.DeviceStateAdvice();
  }
  if (log != nullptr) {
    object["log"] = log->Path();
    if (!log->Error().empty()) object["log_error"] = log->Path() + " " + log->Error();
  }
  return object;
}

std::vector<std::string> LogHeader(const FlashRequest& request, const LoadedFile& file, const DeviceRun& run) {
  return {
      "updatefw " + request.toolVersion + " flash",
      "time: " + LocalTimeText(),
      "host: " + HostName() + (RunningElevated() ? " (elevated)" : " (not elevated)"),
      "file: " + request.file + ", " + Counted(file.size, "byte", "bytes") + ", sha256 " + file.sha256,
      "sent: sha256 " + file.blocksSha256 + " of the 32 blocks",
      "device: " + run.target.name + " (" + run.target.kind + "), " + run.identity.Describe(),
      "",
  };
}

// The targets the request names, in its order, each once.
std::vector<FlashTarget> TargetsOf(const FlashRequest& request, DeviceCatalog& catalog) {
  std::vector<FlashTarget> targets;
  if (request.allRemovable) {
    for (const FlashTarget& target : catalog.List()) {
      if (target.removable) targets.push_back(target);
    }
    return targets;
  }
  for (const std::string& name : request.devices) {
    FlashTarget target = catalog.Find(name);
    const bool seen = std::any_of(targets.begin(), targets.end(),
                                  [&](const FlashTarget& t) { return t.name == target.name; });
    if (!seen) targets.push_back(target);
  }
  return targets;
}

bool Confirm(const FlashRequest& request, const LoadedFile& file, const std::vector<DeviceRun>& runs,
             CliStreams& io) {
  std::vector<const DeviceRun*> ready;
  for (const DeviceRun& run : runs) {
    if (run.state == DeviceState::Ready) ready.push_back(&run);
  }
  io.err << "file:   " << request.file << "\nsha256: " << file.sha256 << '\n';
  for (const DeviceRun* run : ready) {
    io.err << "device: " << run->target.name << " (" << run->target.kind << ") " << run->identity.Describe() << '\n';
  }
  io.err << "Flash " << request.file << " to "
         << (ready.size() == 1 ? ready[0]->target.name : std::to_string(ready.size()) + " devices") << "? [y/N] "
         << std::flush;
  std::string answer;
  if (io.in == nullptr || !std::getline(*io.in, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

// The report of a device that was refused or failed, on the err stream: the line a
// user reads first with the program's name, the facts indented under it.
void WriteReport(CliStreams& io, const DeviceRun& run) {
  const std::vector<std::string> lines = FailureReportLines(run);
  for (std::size_t i = 0; i < lines.size(); ++i) io.err << (i == 0 ? "updatefw: " : "  ") << lines[i] << '\n';
}

Failure RefusalFailure(ExitCode code, const std::string& kind, const std::string& message) {
  Failure failure;
  failure.code = code;
  failure.kind = kind;
  failure.message = message;
  return failure;
}

// Every device that was not flashed ends the command with its own code when it is the
// only one; with more than one, "some devices failed" unless all were flashed; a
// flash whose every device was flashed but a log was not written whole is 15.
// An interruption of any device is the command's code: the operator has to see it first.
ExitCode OverallCode(const std::vector<DeviceRun>& runs, const Logs& logs, bool many, int flashed, int failed,
                     int interrupted) {
  if (!many) return runs.empty() ? ExitCode::TargetRefused : DeviceCode(runs[0], LogOf(logs, runs[0]));
  if (interrupted > 0) return ExitCode::Interrupted;
  if (flashed == 0 && failed == 0) return ExitCode::TargetRefused;  // nothing to flash
  if (failed > 0) return ExitCode::SomeDevicesFailed;
  for (const auto& [device, log] : logs) {
    if (!log->Error().empty()) return ExitCode::FileError;
  }
  return ExitCode::Success;
}

// Opens the log of each device that will be sent to and writes its header: before the
// first vendor command, so that a log that cannot be written refuses the flash.
std::optional<Failure> OpenLogs(const FlashRequest& request, const LoadedFile& file,
                                const std::vector<DeviceRun>& runs, Logs& logs) {
  if (request.logFile.empty() && request.logDir.empty()) return std::nullopt;
  for (const DeviceRun& run : runs) {
    if (run.state != DeviceState::Ready) continue;
    const std::string path =
        request.logDir.empty() ? request.logFile : FlashLog::NameIn(request.logDir, run.target.name);
    std::string why;
    std::unique_ptr<FlashLog> log =
        request.logDir.empty() ? FlashLog::Append(path, why) : FlashLog::Create(path, why);
    if (log) {
      for (const std::string& line : LogHeader(request, file, run)) log->WriteLine(line);
      if (!log->Error().empty()) {
        why = log->Error();
        log->Close();
        log.reset();
      }
    }
    if (!log) return FileFailure(path, "cannot-write", "the log " + why + ": nothing was sent");
    logs[run.target.name] = std::move(log);
  }
  return std::nullopt;
}

// The window's first lines, in each log, once the run is to reach the devices: a log
// that cannot take them still refuses the flash.
std::optional<Failure> StartLogs(const Logs& logs, const std::vector<std::string>& loadLines) {
  for (const auto& [device, log] : logs) {
    for (const std::string& line : loadLines) log->WriteLine(line);
    if (!log->Error().empty())
      return FileFailure(log->Path(), "cannot-write", "the log " + log->Error() + ": nothing was sent");
  }
  return std::nullopt;
}

// Ends each log (those of a flash that did not start get why); a failure stays with the log.
void CloseLogs(Logs& logs, const std::string& notSent) {
  for (auto& [device, log] : logs) {
    if (!notSent.empty()) log->WriteLine(notSent);
    log->Close();
  }
}

// A log that was not written whole, on the err stream, with what became of its device.
void WriteLogFailures(CliStreams& io, const std::vector<DeviceRun>& runs, const Logs& logs) {
  for (const DeviceRun& run : runs) {
    const FlashLog* log = LogOf(logs, run);
    if (log == nullptr || log->Error().empty()) continue;
    io.err << "updatefw: the log " << log->Path() << " " << log->Error() << ": lines of it are missing\n";
    io.err << "  " << run.target.name << " "
           << (run.state == DeviceState::Flashed ? "was flashed: all 35 commands were accepted"
                                                  : "was not flashed: see its report") << '\n';
  }
}

}  // namespace

int RunFlash(const FlashRequest& request, DeviceCatalog& catalog, CliStreams& io) {
  Output output(io, "flash", request.json);

  // A log is never written over a file the command reads (appending to the firmware
  // file would change what a later run sends).
  if (!request.logFile.empty() && rtl::NamesSameFile(request.logFile, request.file)) {
    return output.Fail(FileFailure(request.logFile, "same-file",
                                   "--log names the firmware file: nothing was sent; give another name for the log",
                                   ExitCode::Usage));
  }

  // The file first, once: a refused file touches no device. The window's first lines
  // are kept for a run that reaches a device.
  TStringList loadLog;
  const FirmwareLoad load = LoadFirmwareFile(request.file, &loadLog);
  std::vector<std::string> loadLines;
  for (int i = 0; i < loadLog.Count(); ++i) loadLines.push_back(loadLog[i]);
  if (load.failure) return output.Fail(*load.failure);
  LoadedFile file;
  {
    rtl::TextBuffer bytes;
    if (ReadFileBytes(request.file, bytes)) {
      file.sha256 = "(unreadable)";
    } else {
      file.size = bytes.Size();
      file.sha256 = ToHex(Sha256::Of(bytes.Data(), bytes.Size()));
      file.warnings = HexTextWarnings(ExamineHexFileText(std::string_view(bytes.Data(), bytes.Size())));
    }
    file.blocksSha256 = ToHex(Sha256::Of(FwBlocks, sizeof FwBlocks));
  }
  if (!request.json) WriteTextWarnings(io, file.warnings);

  const bool many = request.allRemovable || request.devices.size() > 1;
  FlashOptions options;
  options.expect = request.expect;
  options.allowFixedDisk = request.allowFixedDisk;
  options.allowCdrom = request.allowCdrom;
  options.allowMounted = request.allowMounted;
  options.noLock = request.noLock;
  options.skipMismatch = request.allRemovable;
  options.jobs = request.jobs;

  std::vector<DeviceRun> runs = PrepareDevices(catalog, TargetsOf(request, catalog), options);
  Logs logs;
  auto closeAll = [&runs] {
    for (DeviceRun& run : runs) {
      run.hold.reset();
      if (run.handle != INVALID_HANDLE_VALUE) CloseHandle(run.handle);
      run.handle = INVALID_HANDLE_VALUE;
    }
  };
  const bool anyReady =
      std::any_of(runs.begin(), runs.end(), [](const DeviceRun& run) { return run.state == DeviceState::Ready; });

  if (!request.json) {
    for (const DeviceRun& run : runs) {
      if (run.state == DeviceState::Ready) continue;
      WriteReport(io, run);
    }
  }
  if (!many && !anyReady) {
    // The one device was refused: its own code and reason.
    const DeviceRun& run = runs.front();
    if (request.json) output.Write(ResultJson(request, file, run, nullptr));
    io.err.flush();
    return output.End(static_cast<ExitCode>(run.exitCode));
  }
  if (many && runs.empty()) {
    closeAll();
    return output.Fail(RefusalFailure(ExitCode::TargetRefused, "no-devices", "no removable device to flash"));
  }

  // The logs before the question: a log that cannot be written is said before anyone
  // answers, and nothing is sent.
  if (std::optional<Failure> failure = OpenLogs(request, file, runs, logs)) {
    CloseLogs(logs, failure->file + ": " + failure->message);
    closeAll();
    return output.Fail(*failure);
  }

  if (anyReady && !request.yes) {
    std::optional<Failure> refusal;
    if (!io.stdinIsTerminal || io.in == nullptr) {
      refusal = RefusalFailure(ExitCode::Usage, "not-confirmed",
                               "no terminal to confirm on: nothing was sent; give --yes to flash without asking");
    } else if (!Confirm(request, file, runs, io)) {
      refusal = RefusalFailure(ExitCode::Usage, "not-confirmed", "not confirmed: nothing was sent");
    }
    if (refusal) {
      CloseLogs(logs, refusal->message);
      closeAll();
      return output.Fail(*refusal);
    }
  }

  // From here on the run reaches the devices: the window's first lines, then theirs.
  if (std::optional<Failure> failure = StartLogs(logs, loadLines)) {
    CloseLogs(logs, failure->file + ": " + failure->message);
    closeAll();
    return output.Fail(*failure);
  }
  if (!request.json) {
    for (const std::string& line : loadLines) io.out << line << '\n';
  }
  ConsoleEvents events(request, io, output, runs, logs);
  // From here to the last result a signal stops the devices between two commands.
  const Interruption interruption(
      [&events](int count, const std::string& what) { events.Interrupted(count, what); });
  // Neither sleep nor shutdown until the last device is done.
  const platform::KeepAwake awake;
  if (!awake.Note().empty()) events.LogNote(awake.Note());
  SendToDevices(runs, options, events, catalog);
  events.CloseLogs();

  int flashed = 0, failed = 0, skipped = 0, interrupted = 0;
  for (const DeviceRun& run : runs) {
    if (run.state == DeviceState::Flashed) ++flashed;
    else if (run.state == DeviceState::Skipped) ++skipped;
    else if (run.state == DeviceState::Interrupted) ++interrupted;
    else ++failed;
  }
  const ExitCode code = OverallCode(runs, logs, many, flashed, failed, interrupted);

  if (request.json) {
    for (const DeviceRun& run : runs) output.Write(ResultJson(request, file, run, LogOf(logs, run)));
    if (many) {
      Json summary;
      summary["type"] = "summary";
      summary["flashed"] = flashed;
      summary["failed"] = failed;
      summary["skipped"] = skipped;
      summary["interrupted"] = interrupted;
      summary["exit_code"] = static_cast<int>(code);
      output.Write(summary);
    }
    // The err stream says it too: a script that keeps only the JSON still has it there.
    WriteLogFailures(io, runs, logs);
    return static_cast<int>(code);
  }
  if (!many) {
    WriteReport(io, runs.front());
  } else {
    if (io.stderrIsTerminal) {
      for (const DeviceRun& run : runs) io.out << DeviceResultLine(run) << '\n';
    }
    io.out << flashed << " flashed, " << failed << " failed, " << skipped << " skipped";
    if (interrupted > 0) io.out << ", " << interrupted << " interrupted";
    io.out << '\n';
  }
  WriteLogFailures(io, runs, logs);
  io.err.flush();
  return output.End(code);
}

void AddFlashCommand(CLI::App& program, CommandRun& selected, const DeviceChoice& devices) {
  auto request = std::make_shared<FlashRequest>();
  CLI::App* command = program.add_subcommand(
      "flash", "Load FILE and run the window's update on each device: 0xDF, 0xDA, 0xD0 and 0xD1 for banks 0 to 31");
  command->add_option("FILE", request->file, "Intel HEX firmware file")->required();
  CLI::Option* device = command->add_option("-d,--device", request->devices,
                                            "The device to flash (E:, or /dev/sgN on Linux); repeat it for more");
  device->check(CLI::Validator(
      [](const std::string& name) {
        return name.find_first_not_of(" \t") == std::string::npos ? std::string("names no device") : std::string();
      },
      ""));
  CLI::Option* all = command->add_flag("-a,--all-removable", request->allRemovable,
                                       "Flash every removable device the platform shows (never a fixed disk or a CD-ROM drive)");
  device->excludes(all);
  command->add_option("-e,--expect", request->expect,
                      "VENDOR[:PRODUCT[:REVISION]]: flash only a device whose INQUIRY answer matches (trimmed, any case)")
      ->check(CLI::Validator(ExpectationProblem, ""));
  command->add_flag("--allow-fixed-disk", request->allowFixedDisk, "Allow a fixed disk as the target");
  command->add_flag("--allow-cdrom", request->allowCdrom,
                    "Allow a CD-ROM drive as the target (a device that shows itself as one; named with --device)");
  command->add_flag("--allow-mounted", request->allowMounted,
                    "Allow a device with a mounted file system (Linux; it is then not held exclusively)");
  command->add_flag("--no-lock", request->noLock,
                    "Do not keep others off the device while it is flashed (Windows: lock and dismount the volume; "
                    "Linux: open its block device exclusively): for a device that cannot be locked");
  command->add_flag("-y,--yes", request->yes, "Do not ask before sending");
  CLI::Option* logFile = command->add_option("-l,--log", request->logFile,
                      "Add the log of the flash to the end of FILE (a regular file, not the firmware file), after a "
                      "header; a log that cannot be written refuses the flash, one that fails during it gives exit 15 "
                      "for a flashed device");
  command->add_option("--log-dir", request->logDir,
                      "Write one new log per device into DIR, named by device, time (ms) and process: E_20261218-171502.123_4711.log")
      ->excludes(logFile);
  command->add_option("-J,--jobs", request->jobs, "Flash at most N devices at once (default: all)")
      ->transform(WholeNumberFromTo(1, 1024));
  command->add_flag("-j,--json", request->json, "Write JSON Lines: a step object per command, a result per device");
  command->callback([request, &selected, &devices, device, all] {
    if (device->count() == 0 && all->count() == 0)
      throw CLI::RequiredError("--device or --all-removable");
    if (!request->logFile.empty() && (request->devices.size() > 1 || request->allRemovable))
      throw CLI::ValidationError("--log", "names one file: with more than one device, give --log-dir");
    selected = [request, &devices](CliStreams& io) {
      std::optional<Failure> failure;
      std::unique_ptr<DeviceCatalog> catalog = OpenDevicePlatform(devices, failure);
      if (!catalog) return Output(io, "flash", request->json).Fail(*failure);
      request->toolVersion = VersionNumber();
      return RunFlash(*request, *catalog, io);
    };
  });
}

}  // namespace cli
