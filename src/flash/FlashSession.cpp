#include "flash/FlashSession.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "firmware/uCmd.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Marks run refused and hands it back (the reason is built before run is moved).
DeviceRun Refused(DeviceRun& run, int exitCode, std::string reason) {
  run.state = DeviceState::Refused;
  run.exitCode = exitCode;
  run.reason = std::move(reason);
  return std::move(run);
}

// One device's log: the window's lines, kept and passed on as they come.
class DeviceLog : public TStrings {
 public:
  DeviceLog(DeviceRun& run, FlashEvents& events) : run_(run), events_(events) {}
  void Clear() override { run_.log.clear(); }
  int Add(const std::string& text) override {
    // Stored before the event goes out, so the receiver finds the new line in run's log already.
    run_.log.push_back(text);
    events_.LogLine(run_, text);
    return static_cast<int>(run_.log.size()) - 1;
  }
  int Count() const override { return static_cast<int>(run_.log.size()); }
  std::string Get(int index) const override { return run_.log.at(static_cast<std::size_t>(index)); }

 private:
  DeviceRun& run_;
  FlashEvents& events_;
};

class StepTimer : public UpdateObserver {
 public:
  StepTimer(DeviceRun& run, FlashEvents& events) : run_(run), events_(events) {}
  void StepStarting(const UpdateStep& step) override {
    events_.StepStarting(run_, step);
    start_ = Clock::now();
  }
  void StepDone(const UpdateStep& step, bool accepted, const PassThroughResult& result) override {
    StepReport report;
    report.milliseconds = MillisecondsSince(start_);
    report.step = step;
    report.cdbHex = step.CdbHex();
    report.dataLength = static_cast<int>(step.DataLength());
    report.accepted = accepted;
    report.result = result;
    if (!accepted) run_.failure = DescribeFailure(result);
    if (accepted) run_.lastStep = step.number;
    events_.StepDone(run_, report);
  }
  bool StopBeforeNextStep() override { return events_.StopRequested(); }

 private:
  DeviceRun& run_;
  FlashEvents& events_;
  Clock::time_point start_;
};

// A device told to stop: after lastStep, or before its first step.
void Interrupt(DeviceRun& run) {
  run.state = DeviceState::Interrupted;
  run.exitCode = ExitNumber(ExitCode::Interrupted);
  run.reason = run.lastStep == 0 ? "interrupted before the first command: nothing was sent to " +
                                       run.target.name + " but INQUIRY"
                                 : "interrupted after step " + std::to_string(run.lastStep) + "/" +
                                       std::to_string(kUpdateStepCount) +
                                       " completed: nothing more was sent to " + run.target.name;
}

void SendToOneDevice(DeviceRun& run, const DownloadBlocks& blocks, FlashEvents& events,
                     DeviceCatalog& catalog) {
  DeviceLog log(run, events);
  StepTimer timer(run, events);
  const Clock::time_point start = Clock::now();
  const int stopped = SendDownloadSequence(run.handle.Get(), blocks, log, &timer);
  run.seconds = MillisecondsSince(start) / 1000.0;
  run.failedStep = stopped > 0 ? stopped : 0;
  if (stopped < 0) {
    Interrupt(run);
  } else if (run.failedStep == 0) {
    run.state = DeviceState::Flashed;
    run.exitCode = 0;
  } else {
    run.state = DeviceState::Failed;
    run.exitCode = run.failure.exitCode;
    run.reason = run.failure.summary;
    if (run.exitCode == ExitNumber(ExitCode::NoPermission)) {
      run.advice = catalog.PermissionAdvice(run.failure.platformFailure, false, run.target);
      run.reason += ": " + run.advice;
    }
  }
}

// Says line in the device's log, as the window's lines are.
void Note(DeviceRun& run, FlashEvents& events, const std::string& line) {
  run.log.push_back(line);
  events.LogLine(run, line);
}

class StopWatch : public ReturnWatch {
 public:
  explicit StopWatch(FlashEvents& events) : events_(events) {}
  bool StopRequested() override { return events_.StopRequested(); }

 private:
  FlashEvents& events_;
};

// A Flashed device, released, followed until it is back or the time is up.
void FollowReturn(DeviceRun& run, const FlashOptions& options, FlashEvents& events,
                  DeviceCatalog& catalog) {
  // It restarts: what held it is gone with it, and it must be free to come back.
  run.hold.reset();
  run.handle.Close();
  const int seconds = (options.returnTimeoutMs + 999) / 1000;
  const std::string& name = run.target.name;
  // Another device there now with its serial was there before it restarted: not it.
  NoteSharedSerial(run.target, catalog.List());
  const DeviceLocation& location = run.target.location;
  Note(run, events,
       "waiting up to " + std::to_string(seconds) + " s for " + name + " to come back (" +
           (location.PortKnown()            ? "port " + location.port
            : run.target.SerialTellsApart() ? "serial " + location.serial
            : location.SerialKnown()        ? "by its name: its " + SharedSerialNote(run.target)
                                            : "by its name: no port or serial is known") +
           ")");
  StopWatch watch(events);
  run.returned = AwaitReturn(catalog, run.target, run.identity, options.expectRevision,
                             options.returnTimeoutMs, watch);
  const DeviceReturn& back = run.returned;
  const std::string revisions = "revision " + run.identity.revision + " -> " + back.after.revision;
  const std::string as = back.where.name != name ? " as " + back.where.name : "";
  switch (back.outcome) {
    case ReturnOutcome::Back:
      if (back.RevisionChanged(run.identity))
        Note(run, events, name + " is back" + as + ", " + revisions);
      else if (!back.left)
        Note(run, events,
             name + " answers as before, " + revisions + ": the new one is not yet seen");
      else
        Note(run, events, name + " is back" + as + ", " + revisions + ": the same revision");
      break;
    case ReturnOutcome::WrongRevision:
      run.exitCode = ExitNumber(ExitCode::WrongRevision);
      run.reason = back.left
                       ? "the download was accepted but " + name + " came back" + as +
                             " with revision " + back.after.revision + ", not the expected " +
                             options.expectRevision + ": the new firmware does not run"
                       : "the download was accepted but " + name + " still reports revision " +
                             back.after.revision + " after " + std::to_string(seconds) +
                             " s, not the expected " + options.expectRevision +
                             ": unplug and replug it, then run updatefw list";
      Note(run, events, run.reason);
      break;
    case ReturnOutcome::NotBack:
      run.exitCode = ExitNumber(ExitCode::NotBack);
      run.reason = "the download was accepted but the device did not come back within " +
                   std::to_string(seconds) + " s: unplug and replug it, then run updatefw list";
      Note(run, events, run.reason);
      break;
    case ReturnOutcome::Stopped:
      run.exitCode = ExitNumber(ExitCode::Interrupted);
      run.reason = "the download was accepted; the wait for " + name +
                   " to come back was stopped: run updatefw list to see its revision";
      Note(run, events, run.reason);
      break;
    case ReturnOutcome::NotAwaited: break;
  }
}

// Why a device of target's kind is not flashed under options, or "" when it may be.
std::string KindRefusal(const FlashTarget& target, const FlashOptions& options) {
  const std::string& name = target.name;
  switch (target.type) {
    case TargetKind::Removable: return "";
    case TargetKind::FixedDisk:
      return options.allowFixedDisk ? ""
                                    : name + " is a fixed disk: refused without --allow-fixed-disk";
    case TargetKind::CdRom:
      return options.allowCdrom ? "" : name + " is a CD-ROM drive: refused without --allow-cdrom";
    case TargetKind::Network:
      return name + " is a network drive: never flashed, no device of this machine is behind it";
    case TargetKind::RamDisk:
      return name + " is a RAM disk: never flashed, it is memory and no device";
    case TargetKind::NoRootDir:
      return name + " has no root directory (no volume is on it): never flashed";
    case TargetKind::Unknown: break;
  }
  return name + " is of unknown kind: never flashed, only a device whose kind the platform tells";
}

// Runs work(0) to work(count - 1), at most jobs at once (0: all at once), each
// worker taking the next index when it is free. One worker runs on the calling thread.
void RunAtOnce(std::size_t count, int jobs, const std::function<void(std::size_t)>& work) {
  std::size_t workers = count;
  if (jobs > 0 && static_cast<std::size_t>(jobs) < workers)
    workers = static_cast<std::size_t>(jobs);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t k = next++; k < count; k = next++) work(k);
  };
  if (workers <= 1) {
    worker();
    return;
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(worker);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

std::string DeviceRun::DeviceStateAdvice() const {
  if (state == DeviceState::Interrupted)
    return PartlyWritten() ? "the firmware is partly written: the device must get a complete "
                             "update before it is used"
                           : "no firmware block was sent: nothing was written, and the same update "
                             "may be run again";
  if (failedStep == 0) return "";
  // A device that answered with a status did not take the command; after a call that
  // failed (a time-out, an I/O error) the command, and its block, may have reached it.
  const bool answered = failure.deviceAnswered;
  if (failedStep <= 2)
    return answered ? "no firmware block was sent: nothing was written, and the same update may be "
                      "run again"
                    : "no firmware block was sent (the command may have reached the device): the "
                      "same update may "
                      "be run again";
  if (failedStep == 3)
    return answered ? "the device refused block 0, the first firmware block: nothing was written, "
                      "and the same "
                      "update may be run again"
                    : "block 0 was sent and may have been received (the call failed before the "
                      "device answered): "
                      "the device must get a complete update before it is used";
  return "the firmware is partly written: the device must get a complete update before it is used";
}

DeviceRun PrepareDevice(DeviceCatalog& catalog, const FlashTarget& target,
                        const FlashOptions& options) {
  DeviceRun run;
  run.target = target;
  if (!target.exists)
    return Refused(
        run, ExitNumber(ExitCode::TargetRefused),
        !target.outOfReach.empty() ? target.outOfReach : "no such device: " + target.name);
  if (const std::string refusal = KindRefusal(target, options); !refusal.empty())
    return Refused(run, ExitNumber(ExitCode::TargetRefused), refusal);
  if (!target.mountPoints.empty() && !options.allowMounted)
    return Refused(run, ExitNumber(ExitCode::TargetRefused),
                   target.name + " is mounted on " + target.mountPoints.front() +
                       ": refused without --allow-mounted");

  run.handle = DeviceHandle(catalog.Open(target));
  if (!run.handle.IsOpen()) {
    const platform::CallFailure failure = platform::LastCallFailure();
    if (failure.kind == platform::FailureKind::NoPermission) {
      run.advice = catalog.PermissionAdvice(failure, true, target);
      return Refused(run, ExitNumber(ExitCode::NoPermission),
                     target.name + " cannot be opened: " + run.advice);
    }
    std::string why = failure.codeName.empty()
                          ? std::string("error ") + std::to_string(failure.code)
                          : failure.codeName;
    if (!failure.text.empty()) why += " " + failure.text;
    return Refused(run, ExitNumber(ExitCode::TargetRefused),
                   target.name + " cannot be opened: " + why);
  }

  // Others off the device before anything is sent to it, until its last command; a
  // device allowed to stay mounted cannot be had alone: it is mounted.
  if (!options.noLock && !(options.allowMounted && !target.mountPoints.empty())) {
    ExclusiveHold hold = catalog.HoldExclusively(target, run.handle.Get(), options.lock);
    if (!hold.refusal.empty()) {
      run.handle.Close();
      return Refused(run, ExitNumber(ExitCode::TargetRefused), hold.refusal);
    }
    run.hold = std::move(hold.held);
  }

  run.identity = InquireIdentity(run.handle.Get());
  if (!run.identity.answered) {
    run.failure = DescribeFailure(run.identity.result);
    run.hold.reset();
    run.handle.Close();
    std::string reason = target.name + " does not answer INQUIRY (" + run.failure.summary + ")";
    if (run.failure.exitCode == ExitNumber(ExitCode::NoPermission)) {
      run.advice = catalog.PermissionAdvice(run.failure.platformFailure, false, target);
      reason += ": " + run.advice;
    }
    return Refused(run, run.failure.exitCode, reason);
  }
  if (!options.expect.empty() && !IdentityMatches(run.identity, options.expect)) {
    run.hold.reset();
    run.handle.Close();
    DeviceRun refused = Refused(
        run, ExitNumber(ExitCode::IdentityMismatch),
        target.name + " is \"" + run.identity.Describe() + "\", not \"" + options.expect + "\"");
    if (options.skipMismatch) refused.state = DeviceState::Skipped;
    return refused;
  }
  run.state = DeviceState::Ready;
  return run;
}

std::vector<DeviceRun> PrepareDevices(DeviceCatalog& catalog,
                                      const std::vector<FlashTarget>& targets,
                                      const FlashOptions& options) {
  std::vector<DeviceRun> runs(targets.size());
  RunAtOnce(targets.size(), options.jobs,
            [&](std::size_t k) { runs[k] = PrepareDevice(catalog, targets[k], options); });
  return runs;
}

void SendToDevices(std::vector<DeviceRun>& runs, const DownloadBlocks& blocks,
                   const FlashOptions& options, FlashEvents& events, DeviceCatalog& catalog) {
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].state == DeviceState::Ready) ready.push_back(i);
  }
  RunAtOnce(ready.size(), options.jobs, [&](std::size_t k) {
    FlashReadyDevice(runs[ready[k]], blocks, options, events, catalog);
  });
  for (DeviceRun& run : runs) {
    run.hold.reset();  // on the handle: before it is closed
    run.handle.Close();
  }
}

void FlashReadyDevice(DeviceRun& run, const DownloadBlocks& blocks, const FlashOptions& options,
                      FlashEvents& events, DeviceCatalog& catalog) {
  if (events.StopRequested())
    Interrupt(run);
  else
    SendToOneDevice(run, blocks, events, catalog);
  if (run.state == DeviceState::Flashed && options.returnTimeoutMs > 0)
    FollowReturn(run, options, events, catalog);
  events.DeviceFinished(run);
}
