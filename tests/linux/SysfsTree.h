// Builds a sysfs tree of SCSI devices in a folder, laid out as the Linux kernel lays
// out /sys (real folders under devices/, the class and block entries as relative
// links), for tests and benchmarks of the discovery and the mount check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sysfstree {

struct FakeUsb {
  int busnum = 2;
  std::string devpath = "1.3";  // the ports from the root hub; hubs are made for each
  std::string idVendor = "0781";
  std::string idProduct = "5581";
  std::string serial;  // "" writes no serial file
  std::string manufacturer;
  std::string product;
};

struct FakePartition {
  std::string name;  // "sdb1"
  std::string dev;   // "8:17"
};

struct FakeScsiDevice {
  int sg = 0;  // /sys/class/scsi_generic/sgN
  int host = 0, channel = 0, target = 0, lun = 0;
  int type = 0;
  std::string vendor;    // written padded to 8 characters, as the kernel keeps it
  std::string model;     // padded to 16
  std::string rev;       // padded to 4
  std::string block;     // "sdb"; "" for a device without a block node
  std::string blockDev;  // "8:16"
  bool removable = false;
  bool removableFile = true;  // false: the block folder has no removable file at all
  uint64_t sectors = 0;       // the block device's size in 512-byte units
  std::vector<FakePartition> partitions;
  std::optional<FakeUsb> usb;  // nullopt: the device sits on a SATA port
};

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes text to path, creating the folders above it.
void WriteFile(const std::string& path, const std::string& text);

// Writes the devices under root: root/devices/..., root/class/scsi_generic/sgN and
// root/block/sdX. Throws std::runtime_error when a file cannot be written.
void WriteSysfsTree(const std::string& root, const std::vector<FakeScsiDevice>& devices);

// count USB sticks, sg0 to sg<count-1>, with block nodes sda, sdb, ... (sdaa after
// sdz), each on a port of its own with a serial and one partition.
std::vector<FakeScsiDevice> UsbSticks(int count);

}  // namespace sysfstree
