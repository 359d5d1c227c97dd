// The devices a platform shows and how the tool names, checks and opens them:
// drive letters on Windows (and on the simulated machine), SCSI generic nodes on
// Linux. The platform is chosen at start-up; everything above works on targets.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flash/ExclusiveUse.h"
#include "platform/Kernel.h"
#include "platform/WinApi.h"

// What a device is, as the platform tells it. Only a removable device is flashed
// without a flag; a fixed disk and a CD-ROM drive each need their own; the others
// are never flashed (see PrepareDevice).
enum class TargetKind {
  Removable,
  FixedDisk,
  CdRom,
  Network,    // a network drive: no device of ours behind it
  RamDisk,    // memory, not a device
  NoRootDir,  // a drive letter without a volume
  Unknown,    // the platform cannot tell (Linux: a SCSI type that is no disk or CD-ROM)
};

// The value of the fact "size" of a device without a medium (a card reader without a
// card, a CD-ROM drive without a disc).
constexpr char kNoMedium[] = "no medium";

// "removable", "fixed disk", "CD-ROM", "network", "RAM disk", "no root directory", "unknown".
const char* TargetKindName(TargetKind kind);

struct FlashTarget {
  std::string name;      // as the operator names it: "E:", "/dev/sg2"
  std::string openPath;  // what is opened: "\\.\E:", "/dev/sg2"
  TargetKind type = TargetKind::Unknown;
  std::string kind;  // TargetKindName(type)
  bool exists = false;
  bool removable = false;  // type is Removable: the one kind flashed without a flag
  // Why the name is never a target although the platform may have it ("" when it is
  // not such a name): a drive letter outside the window's list.
  std::string outOfReach;
  std::vector<std::string> mountPoints;  // refused unless the operator allows mounted ones
  // What else the platform tells about the device, for list (name, value).
  std::vector<std::pair<std::string, std::string>> facts;

  // Sets type and the fields that follow from it.
  void SetKind(TargetKind kindOfTarget);
};

class DeviceCatalog {
 public:
  virtual ~DeviceCatalog() = default;
  // Every device the platform shows, in its order.
  virtual std::vector<FlashTarget> List() = 0;
  // The device of that name; exists is false when there is none.
  virtual FlashTarget Find(const std::string& name) = 0;
  // Index into List() of the device the window would preselect, or -1.
  virtual int Preselected() { return -1; }
  // What the operator must do when opening target or a command to it failed for lack
  // of a right.
  virtual std::string PermissionAdvice(const platform::CallFailure& failure, bool whileOpening,
                                       const FlashTarget& target) = 0;
  // Opens the device for reading and writing, as the window opens a drive.
  HANDLE Open(const FlashTarget& target);
  // Keeps the system and other programs off target, opened as handle, until the hold
  // is destroyed; a refusal when it is in use. Nothing by default.
  virtual ExclusiveHold HoldExclusively(const FlashTarget& /*target*/, HANDLE /*handle*/,
                                        const LockPolicy& /*policy*/) {
    return {};
  }
};

// The drive letters of the window's list (C: to Y:), from the same code.
std::unique_ptr<DeviceCatalog> MakeDriveLetterCatalog();
