// Linux: devices coming and going as udev announces them (libudev's monitor), named as
// the sysfs catalog names them, "/dev/sgN".
//
// A device is announced as arrived when its whole disk's block device appears: by then
// its SCSI generic node exists and sysfs says whether its medium is removable, which the
// catalog's checks read. It is announced as removed when its SCSI generic node goes. A
// SCSI device without a block device (no disk, no CD-ROM drive: never flashed) is in
// Present() but has no arrivals.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "flash/DeviceArrivals.h"

// Starts listening to udev's announcements (those it makes once its rules have run, so
// the nodes exist with their permissions), then reads the devices sysfsRoot has now.
// Where no udev daemon runs (no control socket in udevRunDir: an initramfs, a minimal
// station with devtmpfs alone), udev never announces anything, so it listens to the
// kernel's own announcements instead: the nodes exist on devtmpfs when the kernel
// announces them, and no rule will ever set their permissions. nullptr and why when
// neither can be listened to.
std::unique_ptr<DeviceArrivals> OpenUdevArrivals(const std::string& sysfsRoot, std::string& error,
                                                 const std::string& udevRunDir = "/run/udev");

// ---- the parts that need no udev, for the tests ----

// The monitor's source: "udev" while a udev daemon runs (its control socket,
// udevRunDir/control, exists), else "kernel".
const char* ArrivalSource(const std::string& udevRunDir);

// One uevent as the monitor hands it over.
struct Uevent {
  std::string action;     // "add", "remove", "change", "bind", ...
  std::string subsystem;  // "block", "scsi_generic", ...
  std::string devtype;    // "disk", "partition", or ""
  std::string sysname;    // "sdb", "sg2"
  std::string syspath;    // "/sys/devices/.../6:0:0:0/block/sdb"
};

// The SCSI generic node of the SCSI device whose block device is at blockSyspath
// ("/sys/devices/.../6:0:0:0/block/sdb" -> "/dev/sgN", from .../6:0:0:0/scsi_generic/sgN);
// "" when it has none.
std::string SgNodeOfBlockDevice(const std::string& blockSyspath);

// What a uevent means for the station: a whole disk added, or a generic node removed;
// nothing for anything else (partitions, changes of medium, other subsystems).
std::optional<DeviceEvent> StationEventOf(const Uevent& uevent);

// Keeps the announcements consistent with what is there: an arrival of a device already
// there (announced before, or found by Present() while it was being announced) and a
// removal of one that is not are dropped.
class PresenceFilter {
 public:
  void Seed(const std::vector<DeviceEvent>& present);
  bool Admit(const DeviceEvent& event);

 private:
  std::set<std::string> present_;
};
