// What `updatefw watch` shows of its ports: one line per port, with the device in it
// and its state (waiting, checking, flashing step k/35, verifying, passed, failed with
// the reason, refused, interrupted), and the totals. The station keeps it up to date
// from its events and draws it on a terminal (LiveLines), or writes a port's line when
// its state changes. Pure: the texts are tested without a device. Not thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flash/FlashSession.h"

namespace cli {

class WatchBoard {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WatchBoard(Clock::time_point start);

  // A device plugged into port (as the operator reads it), named device.
  void Arrived(const std::string& port, const std::string& device, Clock::time_point now);
  // The port is empty again.
  void Unplugged(const std::string& port);
  // The device passed its checks and is being sent to.
  void Flashing(const std::string& port, const DeviceRun& run, Clock::time_point now);
  void Step(const std::string& port, int number);
  // Every command was accepted: the device is followed until it is back.
  void Verifying(const std::string& port);
  // The device's end: passed, failed, refused, interrupted; counted in the totals.
  void Finished(const std::string& port, const DeviceRun& run);

  // The port's line now: "1-5  E:  SIMUL FLASH DEVICE 1.00  flashing step 12/35  0.4 s".
  std::string PortLine(const std::string& port, Clock::time_point now) const;
  // The totals first (they stay in view however many ports there are), then every
  // port's line in port order, their ports and devices in aligned columns. When more
  // than room lines do not fit, the ports that need the operator (in flight, failed,
  // interrupted, a removable device refused) come before the others (passed, empty,
  // not the station's), so that the lines a terminal cuts off are never those.
  std::vector<std::string> Lines(Clock::time_point now, std::size_t room = SIZE_MAX) const;
  // "passed 5  failed 1  refused 2  interrupted 1  per hour 1440  (92 s)"; the rate
  // from the station's first minute on (before it, it says nothing yet).
  std::string TotalsLine(Clock::time_point now) const;

  int Passed() const { return passed_; }
  int Failed() const { return failed_; }
  int Refused() const { return refused_; }
  int Interrupted() const { return interrupted_; }
  // Passed devices per hour since the start.
  double PerHour(Clock::time_point now) const;
  // Whether the rate means something yet: the station has run a minute.
  bool RateShown(Clock::time_point now) const;

 private:
  enum class Phase { Waiting, Checking, Flashing, Verifying, Done };
  struct Port {
    std::string device;
    std::string who;
    Phase phase = Phase::Waiting;
    int step = 0;
    std::string result;          // the end, once Done
    bool needsOperator = false;  // once Done: it did not pass and was the station's
    Clock::time_point started{};
  };

  // The port's line with its port and device padded to the widths given.
  std::string LineOf(const std::string& port, const Port& slot, Clock::time_point now,
                     std::size_t portWidth, std::size_t deviceWidth) const;

  // Ports in the order a person reads them: 1-2 before 1-10.
  struct PortOrder {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  Clock::time_point start_;
  std::map<std::string, Port, PortOrder> ports_;
  int passed_ = 0, failed_ = 0, refused_ = 0, interrupted_ = 0;
};

// The end of a device in the board's words: "passed in 1.23 s, revision 1.00 -> 1.01",
// "failed at step 12/35 (0xD1 bank 8): ... (exit 5)", "refused: ...".
std::string BoardResult(const DeviceRun& run);

}  // namespace cli
