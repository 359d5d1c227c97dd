// The simulated machine's bus events as DeviceArrivals.

#include "sim/SimArrivals.h"

#include <chrono>

#include "sim/SimMachine.h"

namespace sim {

std::vector<DeviceEvent> SimulatedArrivals::Present() {
  std::vector<DeviceEvent> events;
  for (std::string& name : Machine::Instance().PresentDevices(cursor_))
    events.push_back(DeviceEvent{DeviceEvent::Kind::Arrived, std::move(name)});
  return events;
}

std::vector<DeviceEvent> SimulatedArrivals::Wait(int timeoutMs) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  std::vector<DeviceEvent> events;
  for (BusEvent& event : Machine::Instance().WaitForBusEvents(cursor_, deadline, woken_)) {
    events.push_back(
        DeviceEvent{event.arrived ? DeviceEvent::Kind::Arrived : DeviceEvent::Kind::Removed,
                    std::move(event.name)});
  }
  if (events.empty()) woken_ = false;  // this Wait is the one the Wake ended
  return events;
}

void SimulatedArrivals::Wake() {
  woken_ = true;
  Machine::Instance().WakeBusWaiters();
}

}  // namespace sim
