// Devices appearing and disappearing, as the platform announces them: what a flashing
// station waits on. Linux: the kernel's uevents through a udev monitor; Windows: device
// arrival notifications; the simulated machine: its timeline of arrivals and removals.
// Each source names devices as the catalog beside it does ("E:", "/dev/sg3"), so an
// event's name is what DeviceCatalog::Find takes.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct DeviceEvent {
  enum class Kind { Arrived, Removed };
  Kind kind = Kind::Arrived;
  std::string name;  // the catalog's name of the device
};

class DeviceArrivals {
 public:
  virtual ~DeviceArrivals() = default;
  // The devices present when the source started listening, as Arrived events, once;
  // events after that come from Wait, none of them lost in between.
  virtual std::vector<DeviceEvent> Present() = 0;
  // Waits up to timeoutMs for the next events and returns them in the order they came
  // (none: the time ran out, or Wake was called).
  virtual std::vector<DeviceEvent> Wait(int timeoutMs) = 0;
  // Ends a Wait in progress early; safe from any thread (not from a signal handler).
  virtual void Wake() = 0;
};
