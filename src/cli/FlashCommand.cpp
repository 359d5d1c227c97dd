#include "cli/FlashCommand.h"

#include <algorithm>
#include <fstream>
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
#include "cli/FlashReport.h"
#include "cli/HostFacts.h"
#include "cli/Output.h"
#include "cli/Version.h"
#include "firmware/Sha256.h"
#include "platform/rtl/FileSystem.h"

namespace cli {
namespace {

// Each line a separate object; flushed so that a reader sees it when it happens.
void EmitJson(std::ostream& out, const Json& object) {
  out << object.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  out.flush();
}

// A file name part for a device: "E" for E:, "sg2" for /dev/sg2.
std::string FileNameOf(const std::string& device) {
  std::string name = device;
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
  return name.empty() ? "device" : name;
}

// What the operator sees while the devices are flashed, and what goes into the logs.
// Called from the workers: one lock keeps lines whole and the screen consistent.
class ConsoleEvents : public FlashEvents {
 public:
  // Before the workers start: which devices they will send to is known then, and a
  // device they do not send to is never changed by them.
  ConsoleEvents(const FlashRequest& request, CliStreams& io, std::vector<DeviceRun>& runs)
      : request_(request), io_(io), many_(runs.size() > 1) {
    // Only on a terminal: a pipe or a log never gets control characters.
    if (!request.json && io.stderrIsTerminal)
      display_.emplace(LiveLines(io.err, io.errTerminalSize, io.errEraseRowsAbove), runs);
  }

  void OpenLog(const DeviceRun& run, std::unique_ptr<std::ofstream> log) {
    logs_[run.target.name] = std::move(log);
  }

  void LogLine(const DeviceRun& run, const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLog(run, line);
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
    if (request_.json) EmitJson(io_.out, StepJson(run, step));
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
  void WriteLog(const DeviceRun& run, const std::string& line) {
    auto found = logs_.find(run.target.name);
    if (found != logs_.end() && found->second) *found->second << line << '\n' << std::flush;
  }

  const FlashRequest& request_;
  CliStreams& io_;
  const bool many_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<std::ofstream>> logs_;
  std::optional<FlashDisplay> display_;  // on a terminal, in text
};

// What the flash loaded: the file's digest and size, and the digest of what is sent.
struct LoadedFile {
  std::size_t size = 0;
  std::string sha256;        // of the file's bytes
  std::string blocksSha256;  // of the 32 blocks, as they go out
};

Json ResultJson(const FlashRequest& request, const LoadedFile& file, const DeviceRun& run) {
  Json object;
  object["type"] = "result";
  object["tool_version"] = request.toolVersion;
  object["file"] = request.file;
  object["sha256"] = file.sha256;
  object["sent_sha256"] = file.blocksSha256;
  object["device"] = run.target.name;
  object["kind"] = run.target.kind;
  object["identity"] = IdentityJson(run.identity);
  object["state"] = StateName(run.state);
  object["ok"] = run.state == DeviceState::Flashed;
  object["failed_step"] = run.failedStep > 0 ? Json(run.failedStep) : Json(nullptr);
  object["exit_code"] = run.exitCode;
  object["exit_name"] = InfoOf(static_cast<ExitCode>(run.exitCode)).name;
  object["seconds"] = run.seconds;
  if (run.state != DeviceState::Flashed) object["error"] = run.reason;
  if (run.failedStep > 0) {
    object["command"] = CommandName(UpdateStepAt(run.failedStep));
    object["sense"] = SenseJson(run.failure);
    object["device_state"] = run.DeviceStateAdvice();
  }
  return object;
}

std::vector<std::string> LogHeader(const FlashRequest& request, const LoadedFile& file, const DeviceRun& run) {
  return {
      "updatefw " + request.toolVersion + " flash",
      "time: " + LocalTimeText(),
      "host: " + HostName() + (RunningElevated() ? " (elevated)" : " (not elevated)"),
      "file: " + request.file + ", " + std::to_string(file.size) + " bytes, sha256 " + file.sha256,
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
// only one; with more than one, "some devices failed" unless all were flashed.
ExitCode OverallCode(const std::vector<DeviceRun>& runs, bool many, int flashed, int failed) {
  if (!many) return runs.empty() ? ExitCode::TargetRefused : static_cast<ExitCode>(runs[0].exitCode);
  if (flashed == 0 && failed == 0) return ExitCode::TargetRefused;  // nothing to flash
  return failed > 0 ? ExitCode::SomeDevicesFailed : ExitCode::Success;
}

}  // namespace

int RunFlash(const FlashRequest& request, DeviceCatalog& catalog, CliStreams& io) {
  Output output(io, "flash", request.json);

  // The file first, once: a refused file touches no device. The window's first lines.
  TStringList loadLog;
  const FirmwareLoad load = LoadFirmwareFile(request.file, &loadLog);
  std::vector<std::string> loadLines;
  for (int i = 0; i < loadLog.Count(); ++i) loadLines.push_back(loadLog[i]);
  if (!request.json) {
    for (const std::string& line : loadLines) io.out << line << '\n';
  }
  if (load.failure) return output.Fail(*load.failure);
  LoadedFile file;
  {
    rtl::TextBuffer bytes;
    if (ReadFileBytes(request.file, bytes)) {
      file.sha256 = "(unreadable)";
    } else {
      file.size = bytes.Size();
      file.sha256 = ToHex(Sha256::Of(bytes.Data(), bytes.Size()));
    }
    file.blocksSha256 = ToHex(Sha256::Of(FwBlocks, sizeof FwBlocks));
  }

  const bool many = request.allRemovable || request.devices.size() > 1;
  FlashOptions options;
  options.expect = request.expect;
  options.allowFixedDisk = request.allowFixedDisk;
  options.allowMounted = request.allowMounted;
  options.skipMismatch = request.allRemovable;
  options.jobs = request.jobs;

  std::vector<DeviceRun> runs = PrepareDevices(catalog, TargetsOf(request, catalog), options);
  auto closeAll = [&runs] {
    for (DeviceRun& run : runs) {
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
    if (request.json) output.Write(ResultJson(request, file, run));
    io.err.flush();
    return output.End(static_cast<ExitCode>(run.exitCode));
  }
  if (many && runs.empty()) {
    closeAll();
    return output.Fail(RefusalFailure(ExitCode::TargetRefused, "no-devices", "no removable device to flash"));
  }

  if (anyReady && !request.yes) {
    if (!io.stdinIsTerminal || io.in == nullptr) {
      closeAll();
      return output.Fail(RefusalFailure(ExitCode::Usage, "not-confirmed",
                                        "no terminal to confirm on: nothing was sent; give --yes to flash without asking"));
    }
    if (!Confirm(request, file, runs, io)) {
      closeAll();
      return output.Fail(RefusalFailure(ExitCode::Usage, "not-confirmed", "not confirmed: nothing was sent"));
    }
  }

  ConsoleEvents events(request, io, runs);
  for (const DeviceRun& run : runs) {
    if (run.state != DeviceState::Ready) continue;
    std::string path = request.logFile;
    if (!request.logDir.empty())
      path = request.logDir + "/" + FileNameOf(run.target.name) + "_" + LocalTimeStamp() + ".log";
    if (path.empty()) continue;
    auto log = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    if (!*log) {
      closeAll();
      Failure failure = FileFailure(path, "cannot-create", "the log file cannot be created: nothing was sent");
      return output.Fail(failure);
    }
    for (const std::string& line : LogHeader(request, file, run)) *log << line << '\n';
    for (const std::string& line : loadLines) *log << line << '\n';
    events.OpenLog(run, std::move(log));
  }

  SendToDevices(runs, options, events, catalog);

  int flashed = 0, failed = 0, skipped = 0;
  for (const DeviceRun& run : runs) {
    if (run.state == DeviceState::Flashed) ++flashed;
    else if (run.state == DeviceState::Skipped) ++skipped;
    else ++failed;
  }
  const ExitCode code = OverallCode(runs, many, flashed, failed);

  if (request.json) {
    for (const DeviceRun& run : runs) output.Write(ResultJson(request, file, run));
    if (many) {
      Json summary;
      summary["type"] = "summary";
      summary["flashed"] = flashed;
      summary["failed"] = failed;
      summary["skipped"] = skipped;
      summary["exit_code"] = static_cast<int>(code);
      output.Write(summary);
    }
    return static_cast<int>(code);
  }
  if (!many) {
    WriteReport(io, runs.front());
  } else {
    if (io.stderrIsTerminal) {
      for (const DeviceRun& run : runs) io.out << DeviceResultLine(run) << '\n';
    }
    io.out << flashed << " flashed, " << failed << " failed, " << skipped << " skipped\n";
  }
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
  CLI::Option* all =
      command->add_flag("-a,--all-removable", request->allRemovable, "Flash every removable device the platform shows");
  device->excludes(all);
  command->add_option("-e,--expect", request->expect,
                      "VENDOR[:PRODUCT[:REVISION]]: flash only a device whose INQUIRY answer matches (trimmed, any case)");
  command->add_flag("--allow-fixed-disk", request->allowFixedDisk, "Allow a fixed disk as the target");
  command->add_flag("--allow-mounted", request->allowMounted, "Allow a device with a mounted file system (Linux)");
  command->add_flag("-y,--yes", request->yes, "Do not ask before sending");
  command->add_option("-l,--log", request->logFile, "Write the log of the flash to FILE too, after a header");
  command->add_option("--log-dir", request->logDir, "Write one log per device into DIR, named by device and time");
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
