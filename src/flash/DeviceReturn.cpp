#include "flash/DeviceReturn.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "flash/DeviceHandle.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the platform is looked at again while the device is away.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// How the device is told from every other one: its port, else its serial; only a
// platform that tells neither, or a serial that another device has too, leaves its name.
std::string FollowedBy(const FlashTarget& target) {
  if (target.location.PortKnown()) return "port " + target.location.port;
  if (target.SerialTellsApart()) return "serial " + target.location.serial;
  if (!target.serialSharedWith.empty())
    return "name " + target.name + " (its " + SharedSerialNote(target) + ")";
  return "name " + target.name;
}

// The unit of a device among those behind one port (a card reader's slots): the LUN of
// its SCSI address, where the platform tells it; "" elsewhere.
std::string UnitOf(const FlashTarget& target) {
  for (const auto& [name, value] : target.facts) {
    if (name == "hctl") return value.substr(value.rfind(':') + 1);
  }
  return "";
}

// The one device that is the one that was there before, or none (exists false). A
// device in the same port with another known serial is another device; two
// candidates that nothing tells apart are none.
FlashTarget Locate(DeviceCatalog& catalog, const FlashTarget& before) {
  const DeviceLocation& was = before.location;
  // A serial that another device had too is no identity: never one of those devices.
  const bool serialTells = before.SerialTellsApart();
  const std::vector<std::string>& others = before.serialSharedWith;
  std::vector<FlashTarget> byPort, bySerial, byName;
  for (FlashTarget& target : catalog.List()) {
    const DeviceLocation& is = target.location;
    const bool serialDiffers = was.SerialKnown() && is.SerialKnown() && is.serial != was.serial;
    if (serialDiffers) continue;
    if (!was.PortKnown() && std::find(others.begin(), others.end(), target.name) != others.end())
      continue;
    if (was.PortKnown() && is.PortKnown() && is.port == was.port)
      byPort.push_back(target);
    else if (serialTells && is.SerialKnown())
      bySerial.push_back(target);
    else if (!was.PortKnown() && !serialTells && target.name == before.name)
      byName.push_back(target);
  }
  for (const std::vector<FlashTarget>* found : {&byPort, &bySerial, &byName}) {
    if (found->empty()) continue;
    if (found->size() == 1) return found->front();
    // Several units in one port (a card reader's slots): the one of the same name, else
    // the only one of the same unit.
    for (const FlashTarget& target : *found) {
      if (target.name == before.name) return target;
    }
    const std::string unit = UnitOf(before);
    if (unit.empty()) return {};
    const FlashTarget* same = nullptr;
    for (const FlashTarget& target : *found) {
      if (UnitOf(target) != unit) continue;
      if (same != nullptr) return {};
      same = &target;
    }
    return same != nullptr ? *same : FlashTarget{};
  }
  return {};
}

}  // namespace

bool RevisionMatches(const std::string& revision, const std::string& expected) {
  return SameText(Trimmed(revision), Trimmed(expected));
}

DeviceReturn AwaitReturn(DeviceCatalog& catalog, const FlashTarget& target,
                         const DeviceIdentity& before, const std::string& expectRevision,
                         int timeoutMs, ReturnWatch& watch) {
  DeviceReturn back;
  back.timeoutSeconds = (timeoutMs + 999) / 1000;
  back.followedBy = FollowedBy(target);
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
  bool oldRevisionSeen = false;  // it answered, never left, with the old revision
  for (;;) {
    if (watch.StopRequested()) {
      back.outcome = ReturnOutcome::Stopped;
      break;
    }
    const FlashTarget found = Locate(catalog, target);
    bool answered = false;
    if (found.exists) {
      const DeviceHandle handle(catalog.Open(found));
      if (handle.IsOpen()) {
        const DeviceIdentity identity = InquireIdentity(handle.Get());
        if (identity.answered) {
          answered = true;
          back.where = found;
          back.after = identity;
          const bool changed = identity.revision != before.revision;
          const bool expected =
              expectRevision.empty() || RevisionMatches(identity.revision, expectRevision);
          // Once it was away, its first answer is the new firmware's; one that never left
          // and still has its old revision may yet restart, when another one is expected.
          if (back.left || changed || expected) {
            back.outcome = expected ? ReturnOutcome::Back : ReturnOutcome::WrongRevision;
            break;
          }
          oldRevisionSeen = true;
        }
      }
    }
    if (!answered) back.left = true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      back.outcome =
          oldRevisionSeen && !back.left ? ReturnOutcome::WrongRevision : ReturnOutcome::NotBack;
      if (back.outcome == ReturnOutcome::NotBack) back.after = DeviceIdentity{};
      break;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, deadline - now));
  }
  back.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return back;
}
