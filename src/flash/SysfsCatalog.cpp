#include "flash/SysfsCatalog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/linux/ExclusiveOpen.h"
#include "platform/linux/Mounts.h"
#include "platform/linux/PermissionAdvice.h"
#include "platform/linux/SysfsDevices.h"

namespace {

// Decimal units, not powers of two: 8,000,000,000 bytes gives "8.0 GB" and 512,000,000 gives
// "512.0 MB".
std::string SizeText(uint64_t bytes) {
  char text[32];
  if (bytes >= 1000ull * 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

// The kind of a SCSI device by its peripheral type and sysfs' removable flag. The sr
// driver says removable for every CD-ROM drive: its type decides first.
TargetKind KindOf(const linuxsg::ScsiDevice& device) {
  switch (device.peripheralType) {
    case 0x00:  // direct-access block device
    case 0x07:  // optical memory device
    case 0x0E:  // simplified direct-access device
      return device.removable ? TargetKind::Removable : TargetKind::FixedDisk;
    case 0x05: return TargetKind::CdRom;
    default:  // a tape, an enclosure, a processor, ..., or a type sysfs did not tell
      return TargetKind::Unknown;
  }
}

// The block device held open exclusively, closed when the hold ends.
class BlockDeviceHold : public ExclusiveUse {
 public:
  explicit BlockDeviceHold(int descriptor) : descriptor_(descriptor) {}
  ~BlockDeviceHold() override { close(descriptor_); }

 private:
  int descriptor_;
};

class SysfsCatalog : public DeviceCatalog {
 public:
  SysfsCatalog(std::string sysfsRoot, std::string mountinfoPath)
      : sysfsRoot_(std::move(sysfsRoot)), mountinfoPath_(std::move(mountinfoPath)) {}

  std::vector<FlashTarget> List() override {
    std::vector<FlashTarget> targets;
    for (const linuxsg::ScsiDevice& device : linuxsg::DiscoverScsiDevices(sysfsRoot_)) {
      targets.push_back(TargetOf(device, device.sgNode));
    }
    return targets;
  }

  FlashTarget Find(const std::string& name) override {
    const std::vector<linuxsg::ScsiDevice> devices = linuxsg::DiscoverScsiDevices(sysfsRoot_);
    const linuxsg::ScsiDevice* device = linuxsg::ResolveDevice(devices, name);
    if (device == nullptr) {
      FlashTarget missing;
      missing.name = name;
      missing.outOfReach = PartitionRefusal(devices, name);
      return missing;
    }
    // The node the operator named is the one opened: the block node or the sg node.
    return TargetOf(*device, name == device->blockNode ? device->blockNode : device->sgNode);
  }

  // The commands may go through the sg node: the hold is on the device's block node
  // (from sysfs, as listed), which is what a mount or another program would open.
  ExclusiveHold HoldExclusively(const FlashTarget& target, HANDLE /*handle*/,
                                const LockPolicy& /*policy*/) override {
    const std::vector<linuxsg::ScsiDevice> devices = linuxsg::DiscoverScsiDevices(sysfsRoot_);
    const linuxsg::ScsiDevice* device = linuxsg::ResolveDevice(devices, target.openPath);
    ExclusiveHold hold;
    if (device == nullptr || device->blockNode.empty())
      return hold;  // no block device: nothing to mount on it
    const int descriptor = linuxsg::OpenExclusively(device->blockNode);
    if (descriptor >= 0) {
      hold.held = std::make_unique<BlockDeviceHold>(descriptor);
      return hold;
    }
    const int error = errno;
    if (error == EBUSY) {
      hold.refusal =
          target.name + " is in use by another program: " + device->blockNode +
          " is mounted or opened exclusively by another program (a second updatefw, a partitioning "
          "tool); unmount it or end that program and run updatefw again";
    } else {
      hold.refusal = target.name + ": " + device->blockNode + " cannot be opened exclusively (" +
                     std::strerror(error) +
                     "), so nothing would keep a mount or another program off it; give "
                     "--no-lock to flash without";
    }
    return hold;
  }

  std::string PermissionAdvice(const platform::CallFailure& failure, bool whileOpening,
                               const FlashTarget& target) override {
    // The advice for a block node names the same device's sg node.
    const std::vector<linuxsg::ScsiDevice> devices = linuxsg::DiscoverScsiDevices(sysfsRoot_);
    const linuxsg::ScsiDevice* device = linuxsg::ResolveDevice(devices, target.openPath);
    const std::string sgNode = device != nullptr ? device->sgNode : "";
    const std::string advice = linuxsg::PermissionAdvice(
        failure, whileOpening, target.openPath, sgNode, linuxsg::AccessOf(target.openPath));
    return advice.empty() ? failure.text : advice;
  }

 private:
  // For a partition node (/dev/sdb1), why it is refused and what to name instead; "" for
  // any other name. The commands go to the whole device, never to a partition.
  std::string PartitionRefusal(const std::vector<linuxsg::ScsiDevice>& devices,
                               const std::string& name) {
    namespace fs = std::filesystem;
    const std::string prefix = "/dev/";
    if (name.compare(0, prefix.size(), prefix) != 0) return "";
    std::error_code error;
    const fs::path entry = fs::path(sysfsRoot_) / "class/block" / name.substr(prefix.size());
    if (!fs::exists(entry / "partition", error)) return "";
    const fs::path whole = fs::canonical(entry, error).parent_path();
    if (error) return "";
    const std::string wholeNode = prefix + whole.filename().string();
    std::string instead = wholeNode;
    if (const linuxsg::ScsiDevice* device = linuxsg::ResolveDevice(devices, wholeNode);
        device != nullptr && !device->sgNode.empty())
      instead = device->sgNode + " (or " + wholeNode + ")";
    return name + " is a partition of " + wholeNode + ": name the whole device, " + instead;
  }

  FlashTarget TargetOf(const linuxsg::ScsiDevice& device, const std::string& node) {
    FlashTarget target;
    target.name = node;
    target.openPath = node;
    target.exists = true;
    target.SetKind(KindOf(device));
    try {
      target.mountPoints = linuxsg::MountedPartitions(device, mountinfoPath_, sysfsRoot_);
    } catch (const std::runtime_error& error) {
      // An unknown mount table must not pass for "nothing mounted".
      target.mountPoints = {std::string("(the mount table cannot be read: ") + error.what() + ")"};
    }
    if (!device.sgNode.empty() && device.sgNode != node)
      target.facts.push_back({"sg", device.sgNode});
    if (!device.blockNode.empty() && device.blockNode != node)
      target.facts.push_back({"block", device.blockNode});
    target.facts.push_back({"hctl", device.Hctl()});
    target.facts.push_back({"sysfs", device.vendor + " " + device.model + " " + device.revision});
    target.facts.push_back({"size", device.mediumPresent ? SizeText(device.sizeBytes) : kNoMedium});
    // A USB device is found again by its port after it restarted (its SCSI host number
    // is new then); a device on another bus keeps its SCSI address.
    if (device.usb) {
      target.location.port = device.usb->busPath;
      target.location.usbId = device.usb->id;
      if (!device.usb->serial.empty()) target.location.serial = device.usb->serial;
    } else if (device.host >= 0) {
      target.location.port = device.Hctl();
    }
    return target;
  }

  std::string sysfsRoot_;
  std::string mountinfoPath_;
};

}  // namespace

std::unique_ptr<DeviceCatalog> MakeSysfsCatalog(const std::string& sysfsRoot,
                                                const std::string& mountinfoPath) {
  return std::make_unique<SysfsCatalog>(sysfsRoot, mountinfoPath);
}
