// What every catalog shares: the kinds of device and the one way to open one.

#include "flash/DeviceCatalog.h"

#include <algorithm>
#include <cctype>

#include "engine/uDrives.h"

const char* TargetKindName(TargetKind kind) {
  switch (kind) {
    case TargetKind::Removable: return "removable";
    case TargetKind::FixedDisk: return "fixed disk";
    case TargetKind::CdRom: return "CD-ROM";
    case TargetKind::Network: return "network";
    case TargetKind::RamDisk: return "RAM disk";
    case TargetKind::NoRootDir: return "no root directory";
    case TargetKind::Unknown: break;
  }
  return "unknown";
}

void FlashTarget::SetKind(TargetKind kindOfTarget) {
  type = kindOfTarget;
  kind = TargetKindName(kindOfTarget);
  removable = kindOfTarget == TargetKind::Removable;
}

HANDLE DeviceCatalog::Open(const FlashTarget& target) { return OpenDevicePath(target.openPath); }

std::string DeviceLocation::Describe() const {
  std::string text = "port " + port;
  if (!usbId.empty()) text += "  usb " + usbId;
  return text + "  serial " + serial;
}

void NoteSharedSerial(FlashTarget& target, const std::vector<FlashTarget>& present) {
  if (!target.location.SerialKnown()) return;
  for (const FlashTarget& other : present) {
    if (other.name == target.name || other.location.serial != target.location.serial) continue;
    std::vector<std::string>& shared = target.serialSharedWith;
    if (std::find(shared.begin(), shared.end(), other.name) == shared.end())
      shared.push_back(other.name);
  }
}

std::string SharedSerialNote(const FlashTarget& target) {
  if (target.serialSharedWith.empty()) return "";
  std::string names;
  for (const std::string& name : target.serialSharedWith)
    names += (names.empty() ? "" : ", ") + name;
  return "serial " + target.location.serial + " is shared with " + names;
}

bool SamePort(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

FlashTarget FindByPort(DeviceCatalog& catalog, const std::string& port) {
  FlashTarget found;
  found.name = kPortNamePrefix + port;
  std::vector<std::string> there;
  for (const FlashTarget& target : catalog.List()) {
    if (target.location.PortKnown() && SamePort(target.location.port, port)) {
      if (there.empty()) found = target;
      there.push_back(target.name);
    }
  }
  if (there.size() > 1) {
    FlashTarget ambiguous;
    ambiguous.name = kPortNamePrefix + port;
    std::string names;
    for (const std::string& name : there) names += (names.empty() ? "" : ", ") + name;
    ambiguous.outOfReach = "port " + port + " has " + std::to_string(there.size()) + " devices (" +
                           names + "): name the one to flash by its own name";
    return ambiguous;
  }
  return found;
}
