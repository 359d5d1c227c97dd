// The simulated machine's devices coming and going, as a flashing station is told of
// them: the timeline's arrivals and removals (arrive=, remove=) and a restarting
// device leaving the bus and coming back (reenumerate=). A restart shows as a removal
// and an arrival, as on a real bus: it is the same device, told apart by its port and
// serial, not by the event.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "flash/DeviceArrivals.h"

namespace sim {

class SimulatedArrivals : public DeviceArrivals {
 public:
  std::vector<DeviceEvent> Present() override;
  // Sleeps until the machine's next change (the timeline's next event, a restart's
  // return) or a restart as it happens: no polling.
  std::vector<DeviceEvent> Wait(int timeoutMs) override;
  // Ends a Wait in progress; one that comes between two Waits ends the next one at once.
  void Wake() override;

 private:
  std::size_t cursor_ = 0;  // the machine's bus events already told
  std::atomic<bool> woken_{false};
};

}  // namespace sim
