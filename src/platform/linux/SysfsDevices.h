// The SCSI devices of a Linux machine as sysfs describes them: one row per SCSI
// generic node, with its block node and, for a USB device, the USB facts.
// Everything is read from files under a sysfs root (a parameter, so that tests can
// point it at a tree of their own); no device is opened and no tool is run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace linuxsg {

// The USB device a SCSI device sits on (a stick, a card reader, a USB-SATA bridge).
struct UsbFacts {
  std::string busPath;       // "2-1.3": busnum, '-', devpath (the ports from the root hub)
  std::string id;            // "0781:5581": idVendor:idProduct, in hex as sysfs has them
  std::string serial;        // "" when the device has none
  std::string manufacturer;  // the device's own strings, "" when absent
  std::string product;
};

struct ScsiDevice {
  int sgNumber = -1;      // N of sgN
  std::string sgNode;     // "/dev/sg1" (under the device root given)
  std::string blockName;  // "sdb", or "" when the device has no block node
  std::string blockNode;  // "/dev/sdb", or ""
  int host = -1;          // the SCSI address H:C:T:L
  int channel = -1;
  int target = -1;
  int lun = -1;
  int peripheralType = -1;  // device/type: 0 disk, 5 CD/DVD, ...; -1 when unreadable
  bool removable = false;   // block/sdX/removable is 1 (false without a block node)
  std::string vendor;       // the INQUIRY strings as the kernel keeps them, trimmed
  std::string model;
  std::string revision;
  uint64_t sizeBytes = 0;  // block/sdX/size (512-byte units) * 512
  // sizeBytes > 0, and for a CD-ROM drive (the sr driver) not the size it stands in for
  // a drive without a disc. sysfs has no more to say: a drive whose disc was taken out
  // may keep that disc's size until the next disc.
  bool mediumPresent = false;
  std::optional<UsbFacts> usb;  // set for a device on USB

  std::string Hctl() const;  // "6:0:0:0"
};

// One row per /sys/class/scsi_generic/sgN whose device link resolves, sorted by N
// (sg2 before sg10). Attributes that cannot be read keep their defaults.
std::vector<ScsiDevice> DiscoverScsiDevices(const std::string& sysfsRoot = "/sys",
                                            const std::string& devRoot = "/dev");

// The row whose sg node or block node is node ("/dev/sg1", "/dev/sdb"); a node given
// through a link (/dev/disk/by-id/...) is followed to the node it names. A partition
// ("/dev/sdb1") is no row. Result: a row of devices, or nullptr.
const ScsiDevice* ResolveDevice(const std::vector<ScsiDevice>& devices, const std::string& node);

}  // namespace linuxsg
