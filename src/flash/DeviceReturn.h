// After the last command: a device restarts into its new firmware, may leave the bus
// for a while and come back under another name. Following it finds the same physical
// device again (by its port, else its serial; never by its model, which an identical
// second device shares) and asks it INQUIRY, and nothing else, until it answers.
#pragma once

#include <string>

#include "flash/DeviceCatalog.h"
#include "flash/DeviceIdentity.h"

enum class ReturnOutcome {
  NotAwaited,     // not waited for (--return-timeout 0, or the sequence did not complete)
  Back,           // it answers INQUIRY again, with the expected revision if one was given
  NotBack,        // it did not answer within the time-out
  WrongRevision,  // it answers, with another revision than the expected one
  Stopped,        // told to stop while waiting
};

struct DeviceReturn {
  ReturnOutcome outcome = ReturnOutcome::NotAwaited;
  int timeoutSeconds = 0;
  bool left = false;  // it was seen gone or silent after the last command
  std::string
      followedBy;        // "port 1-4.3", "serial ABC", or "name E:" when the platform tells neither
  FlashTarget where;     // the device as found again (its name now), when it answered
  DeviceIdentity after;  // its answer then
  double seconds = 0;    // from the last command to its answer, or to giving up

  bool Failed() const {
    return outcome == ReturnOutcome::NotBack || outcome == ReturnOutcome::WrongRevision;
  }
  // Its revision changed, or was never seen to change ("1.00 -> 1.01").
  bool RevisionChanged(const DeviceIdentity& before) const {
    return after.answered && after.revision != before.revision;
  }
};

// Told while waiting: whether to stop now (cheap, asked often).
class ReturnWatch {
 public:
  virtual ~ReturnWatch() = default;
  virtual bool StopRequested() = 0;
};

// Waits up to timeoutMs for the device that was target, identified as before, to
// answer INQUIRY again. A device that never leaves and answers at once is back at
// once; one that answers with its old revision while another is expected is watched
// on until the time-out (it may still restart). The caller has closed its handle.
DeviceReturn AwaitReturn(DeviceCatalog& catalog, const FlashTarget& target,
                         const DeviceIdentity& before, const std::string& expectRevision,
                         int timeoutMs, ReturnWatch& watch);

// Whether a revision matches the one expected: trimmed, ignoring case.
bool RevisionMatches(const std::string& revision, const std::string& expected);
