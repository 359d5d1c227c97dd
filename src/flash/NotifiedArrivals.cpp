// What the catalog lists, from one device notification to the next.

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
  std::vector<DeviceEvent> events;
  for (const std::string& name : known_) events.push_back({DeviceEvent::Kind::Arrived, name});
  return events;
}

std::vector<DeviceEvent> CatalogChanges::Next() {
  std::vector<std::string> now = Listed();
  auto listed = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  std::vector<DeviceEvent> events;
  for (const std::string& name : known_) {
    if (!listed(now, name)) events.push_back({DeviceEvent::Kind::Removed, name});
  }
  for (const std::string& name : now) {
    if (!listed(known_, name)) events.push_back({DeviceEvent::Kind::Arrived, name});
  }
  known_ = std::move(now);
  return events;
}
