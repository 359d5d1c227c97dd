// What the catalog lists, from one device notification to the next, and the disks without a
// letter held back until their settle time is up.

#include "flash/NotifiedArrivals.h"

#include <algorithm>

bool ChangesDevices(unsigned event, unsigned deviceType) {
  return (event == kDeviceArrival || event == kDeviceRemoveComplete) &&
         (deviceType == kDeviceTypeVolume || deviceType == kDeviceTypeInterface);
}

std::vector<std::string> CatalogChanges::Listed() {
  std::vector<std::string> names;
  for (const FlashTarget& target : catalog_.List()) {
    if (target.exists) names.push_back(target.name);
  }
  return names;
}

std::vector<DeviceEvent> CatalogChanges::Start() {
  known_ = Listed();
  held_.clear();
  std::vector<DeviceEvent> events;
  for (const std::string& name : known_) events.push_back({DeviceEvent::Kind::Arrived, name});
  return events;
}

std::vector<DeviceEvent> CatalogChanges::Next(Clock::time_point now) {
  const std::vector<std::string> listed = Listed();
  auto contains = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  std::vector<DeviceEvent> events;
  for (const std::string& name : known_) {
    if (!contains(listed, name)) events.push_back({DeviceEvent::Kind::Removed, name});
  }
  // Gone while held (its volume got a letter, or it was unplugged): never announced.
  held_.erase(std::remove_if(held_.begin(), held_.end(),
                             [&](const Held& held) { return !contains(listed, held.name); }),
              held_.end());
  std::vector<std::string> announced;
  for (const std::string& name : listed) {
    if (contains(known_, name)) {
      announced.push_back(name);
      continue;
    }
    auto held = std::find_if(held_.begin(), held_.end(),
                             [&](const Held& entry) { return entry.name == name; });
    if (held == held_.end() && IsDiskWithoutLetter(name))
      held = held_.insert(held_.end(), Held{name, now + settle_});
    if (held != held_.end()) {
      if (held->due > now) continue;
      held_.erase(held);
    }
    events.push_back({DeviceEvent::Kind::Arrived, name});
    announced.push_back(name);
  }
  known_ = std::move(announced);
  return events;
}

std::optional<CatalogChanges::Clock::time_point> CatalogChanges::NextDue() const {
  std::optional<Clock::time_point> due;
  for (const Held& held : held_) {
    if (!due || held.due < *due) due = held.due;
  }
  return due;
}
