// The fake sysfs tree's files and links.

#include "SysfsTree.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sysfstree {

namespace fs = std::filesystem;

namespace {

// Turns a list of device descriptions into a folder tree that reads like /sys. WriteSysfsTree
// handles one device at a time: it works out the device's single real folder under devices/, going
// through WriteUsbChain for a USB device, writes the attribute files there, and then adds links
// that lead to it from class/ and block/. WriteFile and Link create the parent folders they need,
// so no caller has to prepare any. UsbSticks makes input for WriteSysfsTree, and TempFolder can
// supply the root and clear it away afterwards.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// The kernel resolves a relative link from the folder that holds it, so the target is computed
// from link's parent: scsi_generic/sg1/device becomes "../..". The computation works on the text
// alone, so both paths must start from the same root. An existing link makes this throw.
void Link(const fs::path& link, const fs::path& target) {
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(target.lexically_relative(link.parent_path()), link);
}

// The device folder of the USB device at busnum-devpath, writing the root hub and
// every hub between it and the device on the way.
fs::path WriteUsbChain(const fs::path& controller, const FakeUsb& usb, const std::string& leaf) {
  const std::string bus = std::to_string(usb.busnum);
  // Bus 2 with devpath "1.3" gives usb2/2-1/2-1.3, then the interface folder 2-1.3:1.0. Devices
  // behind the same hub write that hub's files again with the same text.
  fs::path dir = controller / ("usb" + bus);
  WriteFile((dir / "idVendor").string(), "1d6b\n");
  WriteFile((dir / "idProduct").string(), "0002\n");
  WriteFile((dir / "busnum").string(), bus + "\n");
  WriteFile((dir / "devpath").string(), "0\n");
  std::string devpath;
  std::size_t start = 0;
  // Each pass adds one port and goes one folder deeper. The <= lets an empty devpath still make
  // one pass, which writes the device itself.
  while (start <= usb.devpath.size()) {
    const std::size_t dot = usb.devpath.find('.', start);
    const std::size_t end = dot == std::string::npos ? usb.devpath.size() : dot;
    devpath += (devpath.empty() ? "" : ".") + usb.devpath.substr(start, end - start);
    dir /= bus + "-" + devpath;
    // Only the last port ends where the string ends; the ones before it end at a dot and are hubs.
    // A devpath of "4" has no hub.
    const bool isDevice = end == usb.devpath.size();
    WriteFile((dir / "idVendor").string(), (isDevice ? usb.idVendor : "05e3") + "\n");
    WriteFile((dir / "idProduct").string(), (isDevice ? usb.idProduct : "0608") + "\n");
    WriteFile((dir / "busnum").string(), bus + "\n");
    WriteFile((dir / "devpath").string(), devpath + "\n");
    if (isDevice) {
      if (!usb.serial.empty()) WriteFile((dir / "serial").string(), usb.serial + "\n");
      if (!usb.manufacturer.empty())
        WriteFile((dir / "manufacturer").string(), usb.manufacturer + "\n");
      if (!usb.product.empty()) WriteFile((dir / "product").string(), usb.product + "\n");
    } else {
      WriteFile((dir / "product").string(), "USB2.0 Hub\n");
    }
    // Steps over the dot. After the last port this is size + 1, which ends the loop.
    start = end + 1;
  }
  // The mass-storage interface, whose folder holds the SCSI host.
  return dir / (bus + "-" + devpath + ":1.0") / leaf;
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "updatefw-sysfs-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error_code a failed removal is ignored instead of throwing out of the destructor.
  // remove_all deletes links without following them.
  std::error_code error;
  fs::remove_all(path_, error);
}

void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // A failed open also leaves the stream in a failed state, so this one check covers it.
  if (!file) throw std::runtime_error("cannot write " + path);
}

void WriteSysfsTree(const std::string& root, const std::vector<FakeScsiDevice>& devices) {
  const fs::path base(root);
  for (const FakeScsiDevice& device : devices) {
    const std::string h = std::to_string(device.host);
    const std::string hctl = h + ":" + std::to_string(device.channel) + ":" +
                             std::to_string(device.target) + ":" + std::to_string(device.lun);
    const std::string hostPath = "host" + h + "/target" + h + ":" + std::to_string(device.channel) +
                                 ":" + std::to_string(device.target) + "/" + hctl;
    const fs::path pci = base / "devices" / "pci0000:00";
    const fs::path deviceDir =
        device.usb ? WriteUsbChain(pci / "0000:00:14.0", *device.usb, hostPath)
                   : pci / "0000:00:17.0" / ("ata" + std::to_string(device.host + 1)) / hostPath;

    WriteFile((deviceDir / "type").string(), std::to_string(device.type) + "\n");
    WriteFile((deviceDir / "vendor").string(), Padded(device.vendor, 8) + "\n");
    WriteFile((deviceDir / "model").string(), Padded(device.model, 16) + "\n");
    WriteFile((deviceDir / "rev").string(), Padded(device.rev, 4) + "\n");

    const std::string sgName = "sg" + std::to_string(device.sg);
    const fs::path sgDir = deviceDir / "scsi_generic" / sgName;
    WriteFile((sgDir / "dev").string(), "21:" + std::to_string(device.sg) + "\n");
    Link(sgDir / "device", deviceDir);
    Link(base / "class" / "scsi_generic" / sgName, sgDir);

    if (device.block.empty()) continue;
    const fs::path blockDir = deviceDir / "block" / device.block;
    WriteFile((blockDir / "dev").string(), device.blockDev + "\n");
    WriteFile((blockDir / "size").string(), std::to_string(device.sectors) + "\n");
    if (device.removableFile)
      WriteFile((blockDir / "removable").string(), device.removable ? "1\n" : "0\n");
    // Folders of a block device that are no partitions.
    WriteFile((blockDir / "queue" / "rotational").string(), "0\n");
    fs::create_directories(blockDir / "holders");
    Link(blockDir / "device", deviceDir);
    for (const FakePartition& partition : device.partitions) {
      const fs::path partDir = blockDir / partition.name;
      WriteFile((partDir / "partition").string(), "1\n");
      WriteFile((partDir / "dev").string(), partition.dev + "\n");
      WriteFile((partDir / "size").string(), std::to_string(device.sectors / 2) + "\n");
    }
    Link(base / "block" / device.block, blockDir);
  }
}

std::vector<FakeScsiDevice> UsbSticks(int count) {
  std::vector<FakeScsiDevice> sticks;
  for (int i = 0; i < count; ++i) {
    std::string letters;
    for (int n = i;; n = n / 26 - 1) {
      letters.insert(letters.begin(), static_cast<char>('a' + n % 26));
      if (n < 26) break;
    }
    FakeScsiDevice stick;
    stick.sg = i;
    stick.host = 6 + i;
    stick.vendor = "Generic";
    stick.model = "Flash Disk";
    stick.rev = "8.07";
    stick.block = "sd" + letters;
    // sd takes 16 minors per disk: majors 8, 65, 66, ... for 16 disks each.
    const int major = i < 16 ? 8 : 65 + (i - 16) / 16;
    const int minor = (i % 16) * 16;
    stick.blockDev = std::to_string(major) + ":" + std::to_string(minor);
    stick.removable = true;
    stick.sectors = 15633408;  // 8 GB
    stick.partitions = {
        {stick.block + "1", std::to_string(major) + ":" + std::to_string(minor + 1)}};
    FakeUsb usb;
    usb.busnum = 1 + i / 8;
    usb.devpath = "1." + std::to_string(1 + i % 8);
    usb.idVendor = "058f";
    usb.idProduct = "6387";
    usb.serial = "SN" + std::to_string(1000 + i);
    usb.manufacturer = "Generic";
    usb.product = "Mass Storage";
    stick.usb = usb;
    sticks.push_back(stick);
  }
  return sticks;
}

}  // namespace sysfstree
