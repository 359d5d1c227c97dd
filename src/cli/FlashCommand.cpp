#include "cli/FlashCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>

#include "cli/FlashReport.h"
#include "cli/HostFacts.h"
#include "cli/LoadForFlash.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each line a separate object; flushed so that a reader sees it when it happens.
void EmitJson(std::ostream& out, const nlohmann::json& object) {
  out << object.dump() << '\n';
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
  ConsoleEvents(const FlashRequest& request, FlashConsole& console, std::vector<DeviceRun>& runs)
      : request_(request), console_(console), runs_(runs), many_(runs.size() > 1) {}

  void OpenLog(const DeviceRun& run, std::unique_ptr<std::ofstream> log) {
    logs_[run.target.name] = std::move(log);
  }

  void LogLine(const DeviceRun& run, const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLog(run, line);
    if (request_.json || many_) return;
    ClearProgress();
    console_.out << line << '\n';
    console_.out.flush();
  }

  void StepStarting(const DeviceRun& run, const UpdateStep& step) override {
    std::lock_guard<std::mutex> lock(mutex_);
    current_[run.target.name] = step;
    if (started_.find(run.target.name) == started_.end()) started_[run.target.name] = Clock::now();
    DrawProgress();
  }

  void StepDone(const DeviceRun& run, const StepReport& step) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (request_.json) EmitJson(console_.out, StepJson(run, step));
  }

  void DeviceFinished(const DeviceRun& run) override {
    std::lock_guard<std::mutex> lock(mutex_);
    current_.erase(run.target.name);
    finished_[run.target.name] = true;
    for (const std::string& line : FailureReportLines(run)) WriteLog(run, line);
    WriteLog(run, DeviceResultLine(run));
    if (request_.json) return;
    if (many_) {
      if (console_.errIsTerminal) {
        DrawProgress();
      } else {
        console_.out << DeviceResultLine(run) << '\n';
        console_.out.flush();
      }
    } else {
      ClearProgress();
    }
  }

  // After all are done: the status lines stay as they last were.
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (many_ && console_.errIsTerminal && drawnLines_ > 0) {
      drawnLines_ = 0;  // leave the last picture on the screen
    }
  }

 private:
  void WriteLog(const DeviceRun& run, const std::string& line) {
    auto found = logs_.find(run.target.name);
    if (found != logs_.end() && found->second) *found->second << line << '\n' << std::flush;
  }

  double SecondsOf(const std::string& name) const {
    auto found = started_.find(name);
    if (found == started_.end()) return 0;
    return std::chrono::duration<double>(Clock::now() - found->second).count();
  }

  // One device: one line redrawn in place; many: one line per device, redrawn.
  // Only on a terminal: a pipe or a log never gets control characters.
  void DrawProgress() {
    if (request_.json || !console_.errIsTerminal) return;
    const Clock::time_point now = Clock::now();
    if (now - lastDraw_ < std::chrono::milliseconds(50) && !current_.empty()) return;
    lastDraw_ = now;
    if (!many_) {
      if (current_.empty()) return;
      const auto& [name, step] = *current_.begin();
      char text[96];
      std::snprintf(text, sizeof text, "step %d/%d  %s  %.2f s", step.number, kUpdateStepCount,
                    step.Name().c_str(), SecondsOf(name));
      console_.err << "\r\x1b[K" << text << std::flush;
      drawnLines_ = 1;
      return;
    }
    if (drawnLines_ > 0) console_.err << "\x1b[" << drawnLines_ << "F";
    for (const DeviceRun& run : runs_) {
      std::string line = run.target.name + "  " + run.identity.Describe() + "  ";
      auto step = current_.find(run.target.name);
      if (step != current_.end()) {
        char text[64];
        std::snprintf(text, sizeof text, "step %d/%d  %.2f s", step->second.number, kUpdateStepCount,
                      SecondsOf(run.target.name));
        line += text;
      } else if (finished_.count(run.target.name) != 0 || run.state != DeviceState::Ready) {
        line = DeviceResultLine(run);
      } else {
        line += "waiting";
      }
      console_.err << "\x1b[K" << line << '\n';
    }
    console_.err << std::flush;
    drawnLines_ = static_cast<int>(runs_.size());
  }

  void ClearProgress() {
    if (!many_ && drawnLines_ > 0 && console_.errIsTerminal) {
      console_.err << "\r\x1b[K" << std::flush;
      drawnLines_ = 0;
    }
  }

  const FlashRequest& request_;
  FlashConsole& console_;
  std::vector<DeviceRun>& runs_;
  const bool many_;
  std::mutex mutex_;
  std::map<std::string, UpdateStep> current_;
  std::map<std::string, Clock::time_point> started_;
  std::map<std::string, bool> finished_;
  std::map<std::string, std::unique_ptr<std::ofstream>> logs_;
  Clock::time_point lastDraw_{};
  int drawnLines_ = 0;
};

nlohmann::json ResultJson(const FlashRequest& request, const LoadedFirmware& firmware,
                          const DeviceRun& run) {
  nlohmann::json object = {
      {"type", "result"},
      {"tool_version", request.toolVersion},
      {"file", request.file},
      {"sha256", firmware.fileSha256},
      {"device", run.target.name},
      {"kind", run.target.kind},
      {"identity", IdentityJson(run.identity)},
      {"state", StateName(run.state)},
      {"ok", run.state == DeviceState::Flashed},
      {"failed_step", run.failedStep > 0 ? nlohmann::json(run.failedStep) : nlohmann::json(nullptr)},
      {"exit_code", run.exitCode},
      {"seconds", run.seconds},
  };
  if (run.state != DeviceState::Flashed) object["error"] = run.reason;
  if (run.failedStep > 0) {
    object["command"] = CommandName(UpdateStepAt(run.failedStep));
    object["sense"] = SenseJson(run.failure);
    object["device_state"] = run.DeviceStateAdvice();
  }
  return object;
}

std::vector<std::string> LogHeader(const FlashRequest& request, const LoadedFirmware& firmware,
                                   const DeviceRun& run) {
  return {
      "updatefw " + request.toolVersion + " flash",
      "time: " + LocalTimeText(),
      "host: " + HostName() + (RunningElevated() ? " (elevated)" : " (not elevated)"),
      "file: " + request.file + ", " + std::to_string(firmware.fileSize) + " bytes, sha256 " +
          firmware.fileSha256,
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

bool Confirm(const FlashRequest& request, const LoadedFirmware& firmware,
             const std::vector<DeviceRun>& runs, FlashConsole& console) {
  std::vector<const DeviceRun*> ready;
  for (const DeviceRun& run : runs) {
    if (run.state == DeviceState::Ready) ready.push_back(&run);
  }
  console.err << "file: " << request.file << "\nsha256: " << firmware.fileSha256 << '\n';
  for (const DeviceRun* run : ready) {
    console.err << "device: " << run->target.name << " (" << run->target.kind << ") "
                << run->identity.Describe() << '\n';
  }
  console.err << "Flash " << request.file << " to "
              << (ready.size() == 1 ? ready[0]->target.name : std::to_string(ready.size()) + " devices")
              << "? [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(console.in, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

}  // namespace

int RunFlash(const FlashRequest& request, DeviceCatalog& catalog, FlashConsole& console) {
  // The file first: a refused file touches no device.
  std::vector<std::string> loadLines;
  const LoadedFirmware firmware = LoadForFlash(request.file, loadLines);
  if (!request.json) {
    for (const std::string& line : loadLines) console.out << line << '\n';
  }
  if (!firmware.loaded) {
    if (request.json) {
      EmitJson(console.out, {{"type", "error"}, {"file", request.file}, {"error", firmware.error},
                             {"exit_code", firmware.exitCode}});
    } else {
      console.err << "updatefw: " << firmware.error << '\n';
    }
    return firmware.exitCode;
  }

  const bool many = request.allRemovable || request.devices.size() > 1;
  FlashOptions options;
  options.expect = request.expect;
  options.allowFixedDisk = request.allowFixedDisk;
  options.allowMounted = request.allowMounted;
  options.skipMismatch = request.allRemovable;
  options.jobs = request.jobs;

  std::vector<DeviceRun> runs;
  for (const FlashTarget& target : TargetsOf(request, catalog)) {
    runs.push_back(PrepareDevice(catalog, target, options));
  }
  const std::size_t readyCount = static_cast<std::size_t>(std::count_if(
      runs.begin(), runs.end(), [](const DeviceRun& run) { return run.state == DeviceState::Ready; }));

  auto finish = [&](int exitCode) {
    for (DeviceRun& run : runs) {
      if (run.handle != INVALID_HANDLE_VALUE) CloseHandle(run.handle);
      run.handle = INVALID_HANDLE_VALUE;
    }
    return exitCode;
  };

  if (!request.json) {
    for (const DeviceRun& run : runs) {
      if (run.state == DeviceState::Ready) continue;
      for (const std::string& line : FailureReportLines(run)) console.err << "updatefw: " << line << '\n';
    }
  }

  if (readyCount > 0 && !request.yes) {
    if (!console.inIsTerminal) {
      const char* reason = "no terminal to confirm on: nothing was sent; give --yes to flash without asking";
      if (request.json) {
        EmitJson(console.out, {{"type", "error"}, {"error", reason}, {"exit_code", 1}});
      } else {
        console.err << "updatefw: " << reason << '\n';
      }
      return finish(1);
    }
    if (!Confirm(request, firmware, runs, console)) {
      console.err << "updatefw: not confirmed: nothing was sent\n";
      return finish(1);
    }
  }

  ConsoleEvents events(request, console, runs);
  for (const DeviceRun& run : runs) {
    if (run.state != DeviceState::Ready) continue;
    std::string path = request.logFile;
    if (!request.logDir.empty()) path = request.logDir + "/" + FileNameOf(run.target.name) + "_" + LocalTimeStamp() + ".log";
    if (path.empty()) continue;
    auto log = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    if (!*log) {
      console.err << "updatefw: cannot create the log file " << path << ": nothing was sent\n";
      return finish(15);
    }
    for (const std::string& line : LogHeader(request, firmware, run)) *log << line << '\n';
    for (const std::string& line : loadLines) *log << line << '\n';
    events.OpenLog(run, std::move(log));
  }

  SendToDevices(runs, options, events);
  events.Done();

  int flashed = 0, failed = 0, skipped = 0;
  for (const DeviceRun& run : runs) {
    if (run.state == DeviceState::Flashed) ++flashed;
    else if (run.state == DeviceState::Skipped) ++skipped;
    else ++failed;
  }

  if (request.json) {
    for (const DeviceRun& run : runs) EmitJson(console.out, ResultJson(request, firmware, run));
  } else if (!many) {
    for (const DeviceRun& run : runs) {
      if (run.state == DeviceState::Failed) {
        for (const std::string& line : FailureReportLines(run)) console.err << line << '\n';
      }
    }
  } else if (console.errIsTerminal) {
    for (const DeviceRun& run : runs) console.out << DeviceResultLine(run) << '\n';
  }

  int exitCode = 0;
  if (!many) {
    exitCode = runs.empty() ? kExitTargetRefused : runs[0].exitCode;
  } else if (flashed == 0 && failed == 0) {
    exitCode = kExitTargetRefused;  // nothing to flash: no device, or every one skipped
  } else if (failed > 0) {
    exitCode = kExitSomeDevicesFailed;
  }
  if (many) {
    if (request.json) {
      EmitJson(console.out, {{"type", "summary"}, {"flashed", flashed}, {"failed", failed},
                             {"skipped", skipped}, {"exit_code", exitCode}});
    } else {
      console.out << flashed << " flashed, " << failed << " failed, " << skipped << " skipped\n";
    }
  }
  return finish(exitCode);
}
