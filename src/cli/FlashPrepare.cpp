// Which devices a flash goes to, with what it allows, and the operator's answer.
#include <algorithm>
#include <istream>
#include <ostream>

#include "cli/FlashSteps.h"

namespace cli {

Failure NotConfirmed(const std::string& message) {
  Failure failure;
  failure.code = ExitCode::Usage;
  failure.kind = "not-confirmed";
  failure.message = message;
  return failure;
}

bool AnsweredYes(CliStreams& io) {
  std::string answer;
  if (io.in == nullptr || !std::getline(*io.in, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

namespace {

bool AskOnTerminal(const FlashRequest& request, const LoadedFile& file,
                   const std::vector<DeviceRun>& runs, CliStreams& io) {
  std::vector<const DeviceRun*> ready;
  for (const DeviceRun& run : runs) {
    if (run.state == DeviceState::Ready) ready.push_back(&run);
  }
  io.err << "file:   " << request.file << "\nsha256: " << file.sha256 << '\n';
  for (const DeviceRun* run : ready) {
    io.err << "device: " << run->target.name << " (" << run->target.kind << ") "
           << run->identity.Describe() << ", " << PrintableLine(run->target.location.Describe())
           << '\n';
  }
  io.err << "Flash " << request.file << " to "
         << (ready.size() == 1 ? ready[0]->target.name : std::to_string(ready.size()) + " devices")
         << "? [y/N] " << std::flush;
  return AnsweredYes(io);
}

}  // namespace

bool FlashesMany(const FlashRequest& request) {
  return request.allRemovable || request.devices.size() > 1;
}

FlashOptions OptionsOf(const FlashRequest& request) {
  FlashOptions options;
  options.expect = request.expect;
  options.allowFixedDisk = request.allowFixedDisk;
  options.allowCdrom = request.allowCdrom;
  options.allowMounted = request.allowMounted;
  options.noLock = request.noLock;
  options.skipMismatch = request.allRemovable;
  options.jobs = request.jobs;
  options.returnTimeoutMs = request.returnTimeout * 1000;
  options.expectRevision = request.expectRevision;
  return options;
}

std::vector<FlashTarget> TargetsOf(const FlashRequest& request, DeviceCatalog& catalog) {
  std::vector<FlashTarget> targets;
  if (request.allRemovable) {
    const std::vector<FlashTarget> present = catalog.List();
    for (const FlashTarget& target : present) {
      if (target.removable) targets.push_back(target);
    }
    for (FlashTarget& target : targets) NoteSharedSerial(target, present);
    return targets;
  }
  for (const std::string& name : request.devices) {
    // "port:1-4.3" names the device in that port, whatever the system calls it now.
    FlashTarget target = name.compare(0, sizeof kPortNamePrefix - 1, kPortNamePrefix) == 0
                             ? FindByPort(catalog, name.substr(sizeof kPortNamePrefix - 1))
                             : catalog.Find(name);
    const bool seen = std::any_of(targets.begin(), targets.end(),
                                  [&](const FlashTarget& t) { return t.name == target.name; });
    if (!seen) targets.push_back(target);
  }
  // A serial that another device present now has too tells neither from the other.
  const std::vector<FlashTarget> present = catalog.List();
  for (FlashTarget& target : targets) NoteSharedSerial(target, present);
  return targets;
}

std::optional<Failure> ConfirmFlash(const FlashRequest& request, const LoadedFile& file,
                                    const std::vector<DeviceRun>& runs, CliStreams& io) {
  const bool anyReady = std::any_of(runs.begin(), runs.end(), [](const DeviceRun& run) {
    return run.state == DeviceState::Ready;
  });
  if (!anyReady || request.yes) return std::nullopt;
  if (!io.stdinIsTerminal || io.in == nullptr)
    return NotConfirmed(
        "no terminal to confirm on: nothing was sent; give --yes to flash without asking");
  if (!AskOnTerminal(request, file, runs, io))
    return NotConfirmed("not confirmed: nothing was sent");
  return std::nullopt;
}

}  // namespace cli
