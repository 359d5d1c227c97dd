#include "cli/WatchCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <istream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "cli/Commands.h"
#include "cli/CsvReport.h"
#include "cli/DevicePlatform.h"
#include "cli/FirmwareFile.h"
#include "cli/FlashDisplay.h"
#include "cli/FlashReport.h"
#include "cli/FlashSteps.h"
#include "cli/Interruption.h"
#include "cli/Output.h"
#include "cli/Version.h"
#include "cli/WatchBoard.h"
#include "flash/DeviceIdentity.h"
#include "platform/awake/KeepAwake.h"
#include "text/NumberText.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// Where a device is plugged in: the place the station tells pluggings apart by, and
// the board's name of the port. Its port, else its serial (unless another device
// plugged in has it too), else its name.
std::string PlaceOf(const FlashTarget& target) {
  if (target.location.PortKnown()) return target.location.port;
  if (target.SerialTellsApart()) return "serial " + target.location.serial;
  return target.name;
}

// What the operator must know at the arrival of a device told apart by its name only:
// its restart under another name looks like a new plugging. "" for the others.
std::string NameOnlyNote(const FlashTarget& target) {
  if (target.location.PortKnown() || target.SerialTellsApart()) return "";
  const std::string why = target.location.SerialKnown()
                              ? SharedSerialNote(target)
                              : std::string("no port and no serial known");
  return "told apart by its name only (" + why +
         "): a restart under another name looks like a new device";
}

// One device from its arrival to its end: its worker, its record, its log. The
// worker alone touches the record until it says it is finished.
struct Plugging {
  std::string port;
  FlashTarget target;
  std::vector<DeviceRun> runs;  // its one record, as FlashLogs takes records
  FlashLogs logs;               // written under the station's lock
  std::thread worker;
  bool present = true;  // the loop's: plugged in now, as the arrivals tell
};

// Asks once for the whole station: a station does not ask per device. Result: why
// nothing is sent, or none when the station may go on.
std::optional<Failure> ConfirmStation(const WatchRequest& request, const LoadedFile& file,
                                      CliStreams& io) {
  if (request.flash.yes) return std::nullopt;
  if (!io.stdinIsTerminal || io.in == nullptr)
    return NotConfirmed(
        "no terminal to confirm on: nothing was sent; give --yes to run the station without "
        "asking");
  io.err << "file:   " << request.flash.file << "\nsha256: " << file.sha256 << '\n'
         << "Flash " << request.flash.file << " to every removable device that is \""
         << request.flash.expect << "\", plugged in now or from now on? [y/N] " << std::flush;
  if (!AnsweredYes(io)) return NotConfirmed("not confirmed: nothing was sent");
  return std::nullopt;
}

class Station;

// A device's events, from its worker, to the station.
class WorkerEvents : public FlashEvents {
 public:
  WorkerEvents(Station& station, Plugging& plugging) : station_(station), plugging_(plugging) {}
  void LogLine(const DeviceRun& run, const std::string& line) override;
  void StepStarting(const DeviceRun& run, const UpdateStep& step) override;
  void StepDone(const DeviceRun& run, const StepReport& step) override;
  void DeviceFinished(const DeviceRun& run) override;
  bool StopRequested() override { return Interruption::Requested(); }

 private:
  Station& station_;
  Plugging& plugging_;
};

class Station {
 public:
  Station(const WatchRequest& request, const LoadedFile& file, DeviceCatalog& catalog,
          DeviceArrivals& arrivals, CliStreams& io, Output& output, CsvReport* report)
      : request_(request),
        file_(file),
        catalog_(catalog),
        arrivals_(arrivals),
        io_(io),
        output_(output),
        report_(report),
        options_(StationOptions(request)),
        start_(Clock::now()),
        board_(start_) {
    // Only on a terminal: a pipe or a log never gets control characters.
    if (!request.flash.json && io.stderrIsTerminal)
      live_.emplace(io.err, io.errTerminalSize, io.errEraseRowsAbove);
  }

  // Waits for devices and flashes them until told to end; then waits for those in
  // flight. Result: the exit code.
  int Run();

  // A request to stop, from the signal's watcher.
  void Interrupted(int count, const std::string& what) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // With nothing in flight the station just ends.
      const std::string notice = pluggings_.empty() ? "interrupted (" + what +
                                                          "): no device is being flashed; the "
                                                          "station ends"
                                 : count == 1 ? FirstInterruptionNotice(what)
                                              : RepeatedInterruptionNotice(what);
      for (const auto& plugging : pluggings_) plugging->logs.WriteLineToAll(notice);
      if (live_) live_->Clear();
      io_.err << "updatefw: " << notice << '\n';
      io_.err.flush();
      Draw(true);
    }
    arrivals_.Wake();
  }

  // ---- from the workers, through WorkerEvents ----
  void LogLine(Plugging& plugging, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    plugging.logs.WriteLine(plugging.runs.front(), line);
  }
  void StepStarting(Plugging& plugging, const UpdateStep& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    plugging.logs.WriteLine(plugging.runs.front(), SendingLogLine(step));
    board_.Step(plugging.port, step.number);
    Draw(false);
  }
  void StepDone(Plugging& plugging, const StepReport& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    const DeviceRun& run = plugging.runs.front();
    plugging.logs.WriteLine(run, SentLogLine(step));
    if (request_.flash.json) {
      Json object = StepJson(run, step);
      object["port"] = plugging.port;
      output_.Write(object);
    }
    // The last command accepted: the device is followed until it is back.
    if (step.accepted && step.step.number == kUpdateStepCount) {
      board_.Verifying(plugging.port);
      Draw(true);
    }
  }
  void DeviceFinished(Plugging& plugging, const DeviceRun& run) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : FinishedLogLines(run)) plugging.logs.WriteLine(run, line);
  }

 private:
  static FlashOptions StationOptions(const WatchRequest& request) {
    FlashOptions options = OptionsOf(request.flash);
    options.skipMismatch = true;  // another device on the hub is not the station's fault
    options.jobs = 0;
    return options;
  }

  void Handle(const DeviceEvent& event);
  void Start(const std::string& port, const FlashTarget& target);
  void Work(Plugging& plugging);
  void Finish(Plugging& plugging);
  // The loop's side of a worker's end: after the events that came before it.
  void Settle(Plugging* plugging);
  bool MayStartMore();
  bool AnyFinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !finished_.empty();
  }

  // Under the lock: the board on the terminal; a step redraws it at most every 100 ms.
  void Draw(bool now) {
    if (!live_) return;
    const Clock::time_point time = Clock::now();
    if (!now && time - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = time;
    live_->Draw(board_.Lines(time, live_->Room()));
  }
  // Under the lock: without a terminal, the port's line as it changed.
  void Say(const std::string& line) {
    if (live_ || request_.flash.json) return;
    io_.out << line << '\n';
    io_.out.flush();
  }
  void WriteDeviceJson(const std::string& event, const std::string& port, const std::string& name,
                       const FlashTarget* target, const std::string& note = "") {
    if (!request_.flash.json) return;
    Json object;
    object["type"] = "device";
    object["event"] = event;
    object["port"] = port;
    object["device"] = name;
    if (target != nullptr) {
      object["kind"] = target->kind;
      object["location"] = LocationJson(target->location);
    }
    if (!note.empty()) object["note"] = note;
    output_.Write(object);
  }

  const WatchRequest& request_;
  const LoadedFile& file_;
  DeviceCatalog& catalog_;
  DeviceArrivals& arrivals_;
  CliStreams& io_;
  Output& output_;
  CsvReport* report_;
  const FlashOptions options_;
  const Clock::time_point start_;

  // The loop's own: what is in each port, and which port a name was last seen in.
  struct Port {
    Plugging* current = nullptr;  // the plugging whose worker has not settled yet
    bool plugged = false;         // a settled plugging's device is still plugged in
  };
  std::map<std::string, Port> ports_;
  std::map<std::string, std::string> portOfName_;
  int inFlight_ = 0;
  Clock::time_point lastActivity_ = Clock::now();
  std::string ended_;

  // Under mutex_: the screen and the JSON, the board, the logs, the tallies.
  std::mutex mutex_;
  WatchBoard board_;
  std::optional<LiveLines> live_;
  Clock::time_point lastDraw_{};
  std::list<std::unique_ptr<Plugging>> pluggings_;
  std::vector<Plugging*> finished_;     // told by their workers, not yet settled by the loop
  int sent_ = 0;                        // devices sent to (for --count)
  DeviceTally tally_;                   // the summary's counts
  std::vector<std::string> notPassed_;  // a full line per device that did not pass
  int logFailures_ = 0;
};

void WorkerEvents::LogLine(const DeviceRun&, const std::string& line) {
  station_.LogLine(plugging_, line);
}
void WorkerEvents::StepStarting(const DeviceRun&, const UpdateStep& step) {
  station_.StepStarting(plugging_, step);
}
void WorkerEvents::StepDone(const DeviceRun&, const StepReport& step) {
  station_.StepDone(plugging_, step);
}
void WorkerEvents::DeviceFinished(const DeviceRun& run) { station_.DeviceFinished(plugging_, run); }

bool Station::MayStartMore() {
  if (Interruption::Requested()) return false;
  if (request_.count == 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_ < request_.count;
}

// A new device in an empty port is a new plugging; a device coming and going in a
// port whose worker is still busy is that device restarting (or pulled out: its
// worker tells), and one that arrives in a port whose device stays plugged in is the
// same device again. A device is flashed once per plugging.
void Station::Handle(const DeviceEvent& event) {
  if (event.kind == DeviceEvent::Kind::Arrived) {
    FlashTarget target = catalog_.Find(event.name);
    if (!target.exists) return;  // gone again before it was looked at
    if (!target.location.PortKnown()) NoteSharedSerial(target, catalog_.List());
    std::string port = PlaceOf(target);
    // Told apart by its name: while a device of that name is in the place it had, it is
    // that device (back after its restart), not a new one.
    if (const auto known = portOfName_.find(event.name);
        port == target.name && known != portOfName_.end() && known->second != port) {
      const Port& had = ports_[known->second];
      if (had.current != nullptr || had.plugged) port = known->second;
    }
    portOfName_[event.name] = port;
    Port& place = ports_[port];
    if (place.current != nullptr) {
      place.current->present = true;
      return;
    }
    if (place.plugged) return;
    if (MayStartMore()) Start(port, target);
    return;
  }
  const auto known = portOfName_.find(event.name);
  if (known == portOfName_.end()) return;
  const std::string port = known->second;
  Port& place = ports_[port];
  if (place.current != nullptr) {
    place.current->present = false;
    return;
  }
  if (!place.plugged) return;
  place.plugged = false;
  std::lock_guard<std::mutex> lock(mutex_);
  board_.Unplugged(port);
  Say(port + "  " + event.name + "  unplugged");
  WriteDeviceJson("removed", port, event.name, nullptr);
  Draw(true);
}

void Station::Start(const std::string& port, const FlashTarget& target) {
  auto owned = std::make_unique<Plugging>();
  Plugging* plugging = owned.get();
  plugging->port = port;
  plugging->target = target;
  ports_[port].current = plugging;
  ++inFlight_;
  lastActivity_ = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  board_.Arrived(port, target.name, lastActivity_);
  const std::string note = NameOnlyNote(target);
  Say(port + "  " + target.name + "  arrived (" + target.kind + ")" +
      (note.empty() ? "" : ": " + note));
  WriteDeviceJson("arrived", port, target.name, &target, note);
  Draw(true);
  pluggings_.push_back(std::move(owned));
  plugging->worker = std::thread([this, plugging] { Work(*plugging); });
}

// One plugging's worker: what flash does for one device, then its end on the board,
// in JSON and in the report.
void Station::Work(Plugging& plugging) {
  DeviceRun& run = plugging.runs.emplace_back(PrepareDevice(catalog_, plugging.target, options_));
  auto release = [&run] {
    run.hold.reset();  // on the handle: before it is closed
    run.handle.Close();
  };
  if (run.state == DeviceState::Ready) {
    std::optional<Failure> failure;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (request_.count > 0 && sent_ >= request_.count) {
        release();
        run.state = DeviceState::Skipped;
        run.exitCode = ExitNumber(ExitCode::Success);
        run.reason = "not flashed: the station has sent to " +
                     Counted(request_.count, "device", "devices") + ", as --count says";
      } else {
        // The log first: one that cannot be written keeps the device from being sent to.
        failure = plugging.logs.Open(request_.flash, file_, plugging.runs);
        if (!failure) failure = plugging.logs.Start(file_.loadLines);
        if (failure) {
          release();
          plugging.logs.Close(failure->file + ": " + failure->message);
          run.state = DeviceState::Refused;
          run.exitCode = ExitNumber(failure->code);
          run.reason = failure->file + ": " + failure->message;
        } else {
          ++sent_;
          board_.Flashing(plugging.port, run, Clock::now());
          Say(plugging.port + "  " + run.target.name + "  " + WhoItIs(run) + "  flashing");
          Draw(true);
        }
      }
    }
  }
  if (run.state == DeviceState::Ready) {
    WorkerEvents events(*this, plugging);
    FlashReadyDevice(run, *file_.blocks, options_, events, catalog_);
    release();
    std::lock_guard<std::mutex> lock(mutex_);
    plugging.logs.Close();
  }
  Finish(plugging);
}

void Station::Finish(Plugging& plugging) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const DeviceRun& run = plugging.runs.front();
    const FlashLog* log = plugging.logs.Of(run);
    const int code = ExitNumber(DeviceCode(run, log));
    if (log != nullptr && !log->Error().empty()) ++logFailures_;
    board_.Finished(plugging.port, run);
    // A removable device the station could not have (mounted, held, no rights, no
    // answer) was one to flash; a fixed disk or another product on the hub was not.
    tally_.Add(run, run.target.type == TargetKind::Removable);
    if (request_.flash.json) {
      Json object = ResultJson(request_.flash, file_, run, log);
      object["port"] = plugging.port;
      output_.Write(object);
    }
    const std::string line =
        plugging.port + "  " + run.target.name + "  " + WhoItIs(run) + "  " + BoardResult(run);
    Say(line);
    if (ReportResult(run) != "passed") notPassed_.push_back(line);
    if (report_ != nullptr) {
      std::vector<std::string> row = ReportRow(file_, run, code);
      row[1] = plugging.port;
      report_->Write(row);
    }
    Draw(true);
    finished_.push_back(&plugging);
  }
  arrivals_.Wake();
}

// The events that came before the worker's end belong to its device (its restart):
// they are taken first; then the port is the device's as long as it stays plugged in.
void Station::Settle(Plugging* plugging) {
  for (std::vector<DeviceEvent> events = arrivals_.Wait(0); !events.empty();
       events = arrivals_.Wait(0)) {
    for (const DeviceEvent& event : events) Handle(event);
  }
  plugging->worker.join();
  Port& place = ports_[plugging->port];
  place.current = nullptr;
  place.plugged = plugging->present;
  --inFlight_;
  lastActivity_ = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  pluggings_.remove_if(
      [plugging](const std::unique_ptr<Plugging>& p) { return p.get() == plugging; });
}

int Station::Run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!request_.flash.json) {
      io_.err << "updatefw: watching for " << request_.flash.expect << "; Ctrl+C ends\n";
      io_.err.flush();
    }
    Draw(true);
  }
  for (const DeviceEvent& event : arrivals_.Present()) Handle(event);
  for (;;) {
    std::vector<Plugging*> settled;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      settled.swap(finished_);
    }
    for (Plugging* plugging : settled) Settle(plugging);

    const Clock::time_point now = Clock::now();
    if (Interruption::Requested()) {
      ended_ = "interrupted";
      break;
    }
    if (inFlight_ == 0 && request_.count > 0 && !MayStartMore()) {
      ended_ = "count";
      break;
    }
    int timeoutMs = 60000;
    if (inFlight_ == 0 && request_.idleSeconds > 0) {
      const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastActivity_);
      const long long left = request_.idleSeconds * 1000LL - idle.count();
      if (left <= 0) {
        ended_ = "idle";
        break;
      }
      timeoutMs = static_cast<int>(std::min<long long>(left, timeoutMs));
    }
    if (live_) timeoutMs = std::min(timeoutMs, 1000);  // the board's clocks
    // A worker's wake may have been taken by the settling's own look at the arrivals:
    // one that finished meanwhile is settled before anything is waited for.
    if (AnyFinished()) continue;
    for (const DeviceEvent& event : arrivals_.Wait(timeoutMs)) Handle(event);
    std::lock_guard<std::mutex> lock(mutex_);
    Draw(true);
  }
  // Those in flight finish as a stop request lets them: after the command in flight.
  while (inFlight_ > 0) {
    std::vector<Plugging*> settled;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      settled.swap(finished_);
    }
    for (Plugging* plugging : settled) Settle(plugging);
    if (inFlight_ > 0 && !AnyFinished()) arrivals_.Wait(60000);
  }

  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point end = Clock::now();
  Draw(true);
  ExitCode code = ExitCode::Success;
  if (board_.Interrupted() > 0)
    code = ExitCode::Interrupted;
  else if (tally_.failed > 0)
    code = ExitCode::SomeDevicesFailed;
  else if (logFailures_ > 0 || (report_ != nullptr && !report_->Error().empty()))
    code = ExitCode::FileError;
  const double seconds = std::chrono::duration<double>(end - start_).count();
  char perHour[32];
  std::snprintf(perHour, sizeof perHour, "%.0f", board_.PerHour(end));
  WriteReportFailure(io_, report_);
  if (request_.flash.json) {
    Json summary;
    summary["type"] = "summary";
    summary["flashed"] = tally_.flashed;
    summary["failed"] = tally_.failed;
    summary["skipped"] = tally_.skipped;
    summary["interrupted"] = tally_.interrupted;
    summary["exit_code"] = static_cast<int>(code);
    summary["refused"] = board_.Refused();
    summary["seconds"] = seconds;
    summary["per_hour"] = board_.PerHour(end);
    summary["ended"] = ended_;
    output_.Write(summary);
    return static_cast<int>(code);
  }
  // The board's rows are cut to the terminal, and some may not be in view: every device
  // that did not pass gets its full line under it, as flash ends with its results.
  if (live_) {
    for (const std::string& line : notPassed_)
      io_.out << PrintableLine(line, std::string::npos) << '\n';
  }
  io_.out << board_.Passed() << " passed, " << board_.Failed() << " failed, " << board_.Refused()
          << " refused";
  if (board_.Interrupted() > 0) io_.out << ", " << board_.Interrupted() << " interrupted";
  io_.out << " in " << Seconds(seconds) << " (";
  if (board_.RateShown(end)) io_.out << perHour << " per hour; ";
  io_.out << "ended: " << ended_ << ")\n";
  return output_.End(code);
}

}  // namespace

int RunWatch(const WatchRequest& request, DeviceCatalog& catalog, DeviceArrivals& arrivals,
             CliStreams& io) {
  Output output(io, "watch", request.flash.json);
  LoadedFile file;
  if (std::optional<Failure> refused = LoadForFlash(request.flash, file))
    return output.Fail(*refused);
  if (!request.flash.json) WriteTextWarnings(io, file.warnings);

  std::unique_ptr<CsvReport> report;
  if (!request.flash.report.empty()) {
    std::optional<Failure> failure;
    report = CsvReport::Open(request.flash.report, request.flash.file, failure);
    if (!report) return output.Fail(*failure);
  }
  // Every device would be refused for a folder that is not there: said at once.
  if (std::optional<Failure> failure = FlashLogs::CheckFolder(request.flash))
    return output.Fail(*failure);
  if (std::optional<Failure> refusal = ConfirmStation(request, file, io))
    return output.Fail(*refusal);

  Station station(request, file, catalog, arrivals, io, output, report.get());
  // From here to the end a signal stops the devices between two commands, and ends
  // the waiting for new ones.
  const Interruption interruption(
      [&station](int count, const std::string& what) { station.Interrupted(count, what); });
  // Neither sleep nor shutdown while the station runs.
  const platform::KeepAwake awake;
  const int code = station.Run();
  interruption.AwaitNotices();
  return code;
}

void AddWatchCommand(CLI::App& program, CommandRun& selected, const DeviceChoice& devices) {
  auto request = std::make_shared<WatchRequest>();
  request->flash.command = "watch";
  CLI::App* command = program.add_subcommand(
      "watch",
      "A flashing station: load FILE once, then flash each device that matches --expect as it "
      "is plugged in, once per plugging, with a board of the ports");
  command->add_option("FILE", request->flash.file, "Intel HEX firmware file")
      ->required()
      ->check(NamesAFile());
  command
      ->add_option("-e,--expect", request->flash.expect,
                   "VENDOR:PRODUCT[:REVISION]: flash only a device whose INQUIRY answer matches "
                   "(trimmed, any case); required, a station never flashes whatever is plugged in")
      ->required()
      ->check(CLI::Validator(
          [](const std::string& expect) {
            const std::string problem = ExpectationProblem(expect);
            if (!problem.empty()) return problem;
            const std::size_t colon = expect.find(':');
            if (colon == std::string::npos ||
                expect.find_first_not_of(' ', colon + 1) == std::string::npos ||
                expect[expect.find_first_not_of(' ', colon + 1)] == ':')
              return std::string("names no product: give VENDOR:PRODUCT[:REVISION]");
            return std::string();
          },
          ""));
  command
      ->add_option("-n,--count", request->count,
                   "End once N devices were sent to and are done (refused ones do not count)")
      ->transform(WholeNumberFromTo(1, 1000000));
  command
      ->add_option("--idle-exit", request->idleSeconds,
                   "End once no device is in flight and none arrived for SECONDS")
      ->transform(WholeNumberFromTo(1, 86400));
  command
      ->add_option("--return-timeout", request->flash.returnTimeout,
                   "After the last command, wait up to SECONDS for each device to come back and "
                   "answer INQUIRY (default 30): its restart is not a new plugging; at least 1")
      ->transform(WholeNumberFromTo(1, 3600));
  command
      ->add_option("--expect-revision", request->flash.expectRevision,
                   "The revision the new firmware reports: a device that comes back with another "
                   "one fails (exit 73 in its result)")
      ->check(CLI::Validator(
          [](const std::string& revision) {
            if (revision.find_first_not_of(' ') == std::string::npos)
              return std::string("names no revision");
            return revision.size() > 4 ? std::string("is longer than INQUIRY's 4 characters")
                                       : std::string();
          },
          ""));
  command
      ->add_option("--log-dir", request->flash.logDir,
                   "Write one new log per device and plugging into DIR, named by device, time "
                   "(ms) and process: E_20261218-171502.123_4711.log")
      ->check(NamesAFile());
  command
      ->add_option("--report", request->flash.report,
                   "Add one CSV row per device to FILE.csv as it finishes (RFC 4180; the "
                   "header when the file is new or empty)")
      ->check(NamesAFile());
  command->add_flag("-y,--yes", request->flash.yes,
                    "Do not ask before the station starts (it asks once, never per device; "
                    "without a terminal --yes is needed)");
  command->add_flag("-j,--json", request->flash.json,
                    "Write JSON Lines: a device object per arrival and removal, a step object "
                    "per command, a result per device, a summary at the end");
  command->callback([request, &selected, &devices] {
    // A restart is told from a new plugging by following the device until it is back.
    if (request->flash.returnTimeout == 0)
      throw CLI::ValidationError("--return-timeout", "must be at least 1 s for watch");
    selected = [request, &devices](CliStreams& io) {
      std::optional<Failure> failure;
      std::unique_ptr<DeviceCatalog> catalog = OpenDevicePlatform(devices, failure);
      if (!catalog) return Output(io, "watch", request->flash.json).Fail(*failure);
      std::unique_ptr<DeviceArrivals> arrivals = OpenDeviceArrivals(devices, failure);
      if (!arrivals) return Output(io, "watch", request->flash.json).Fail(*failure);
      request->flash.toolVersion = VersionNumber();
      return RunWatch(*request, *catalog, *arrivals, io);
    };
  });
}

}  // namespace cli
