// The devices a platform shows and how the tool names, checks and opens them:
// drive letters on Windows (and on the simulated machine), SCSI generic nodes on
// Linux. The platform is chosen at start-up; everything above works on targets.
#pragma once

#include <functional>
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

// Where a device is plugged in and which one it is, as far as the platform tells:
// what an operator reads to find the device on a hub, and what finds the same device
// again after it restarted under another name (never its model: two identical
// devices answer INQUIRY alike).
struct DeviceLocation {
  static constexpr char kUnknown[] = "unknown";
  // The USB port path ("1-4.3": bus, then the ports from the root hub); on another
  // bus the SCSI address host:channel:target:lun ("2:0:0:0"); else kUnknown.
  std::string port = kUnknown;
  std::string usbId;              // USB vendor:product ("0781:5581"), "" off USB or unknown
  std::string serial = kUnknown;  // the device's serial number, or kUnknown

  bool PortKnown() const { return !port.empty() && port != kUnknown; }
  bool SerialKnown() const { return !serial.empty() && serial != kUnknown; }
  // "port 1-4.3  usb 0781:5581  serial 4C53..." (usb only when known).
  std::string Describe() const;
};

// The prefix of a device name that names a port: "port:1-4.3".
constexpr char kPortNamePrefix[] = "port:";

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
  DeviceLocation location;
  // The other devices seen with the same serial (identical cheap devices often share
  // one) while this one was there: then its serial tells it from no other.
  std::vector<std::string> serialSharedWith;

  // Sets type and the fields that follow from it.
  void SetKind(TargetKind kindOfTarget);
  // Its serial is known and no other device seen with it has the same one.
  bool SerialTellsApart() const { return location.SerialKnown() && serialSharedWith.empty(); }
};

// Adds to target.serialSharedWith every device of present, other than target itself,
// with target's serial (none when its serial is unknown).
void NoteSharedSerial(FlashTarget& target, const std::vector<FlashTarget>& present);

// "serial X is shared with F:, G:" for a target whose serial is shared, else "".
std::string SharedSerialNote(const FlashTarget& target);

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

// Whether two ports are the same: ignoring case (Windows's are partly hex: "1C04-2").
bool SamePort(const std::string& a, const std::string& b);

// The device of catalog at port ("1-4.3", as DeviceLocation::port has it). Named
// "port:1-4.3" with exists false when no device is there, and with outOfReach set when
// more than one is (a card reader's slots share its port): such a name picks none.
FlashTarget FindByPort(DeviceCatalog& catalog, const std::string& port);

// Where the devices of one listing are, as far as the platform tells: made afresh for
// each listing, so it may read what it needs once for all of them.
class ListingLocator {
 public:
  virtual ~ListingLocator() = default;
  virtual DeviceLocation OfDrive(char letter) = 0;  // the device behind a drive letter
  virtual DeviceLocation OfDisk(int number) = 0;    // PhysicalDriveN
};
using LocatorFactory = std::function<std::unique_ptr<ListingLocator>()>;

// The disks without a drive letter that a Windows catalog lists after the letters, named
// "PhysicalDriveN" and opened as "\\.\PhysicalDriveN": a station's devices beyond the
// letters. Each is asked for its storage descriptor (opened for no access): a removable
// medium is a removable device, anything else a fixed disk (the system disk among them).
// A disk that carries a drive letter's volume is listed under its letter only.
struct DiskScan {
  std::function<std::vector<int>()> numbers;  // the disk numbers to try; none: no disks
};

// Whether name is such a disk's, "PhysicalDriveN" (as against a drive letter's).
bool IsDiskWithoutLetter(const std::string& name);

// The disk numbers a real Windows machine is scanned for: 0 to 127.
std::vector<int> AllDiskNumbers();

// The drive letters of the window's list (C: to Y:), from the same code; then the disks
// without a letter that disks finds; each device's location from a locator that locate
// makes for the listing (none: every location unknown).
std::unique_ptr<DeviceCatalog> MakeDriveLetterCatalog(LocatorFactory locate = nullptr,
                                                      DiskScan disks = {});
