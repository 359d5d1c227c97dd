// What every catalog shares: the kinds of device and the one way to open one.

#include "flash/DeviceCatalog.h"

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
