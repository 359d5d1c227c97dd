// Discovery of the SCSI devices from sysfs.
//
// The layout read, for /dev/sg1 on a USB stick:
//   class/scsi_generic/sg1/device -> ../../../devices/.../usb2/2-1/2-1.3/2-1.3:1.0/
//                                    host6/target6:0:0/6:0:0:0
//   .../6:0:0:0/{type,vendor,model,rev}, .../6:0:0:0/block/sdb/{size,removable}
//   .../usb2/2-1/2-1.3/{idVendor,idProduct,busnum,devpath,serial,manufacturer,product}

#include "platform/linux/SysfsDevices.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace linuxsg {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSectorSize = 512;  // sysfs counts a block device's size in these
// The size the sr driver gives a CD-ROM drive whose capacity it cannot read, as when
// there is no disc: 0x1fffff sectors (1.07 GB). Never the size of a disc: a disc's
// 2048-byte blocks make a multiple of 4 sectors.
constexpr uint64_t kSrNoCapacitySectors = 0x1fffff;

std::string Trimmed(const std::string& text) {
  const char* const blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The attribute's text, trimmed; nullopt when it cannot be read.
std::optional<std::string> ReadAttribute(const fs::path& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return Trimmed(text);
}

std::string AttributeOr(const fs::path& path, const std::string& otherwise = "") {
  return ReadAttribute(path).value_or(otherwise);
}

// A whole decimal number, or nullopt.
std::optional<uint64_t> ParseNumber(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  try {
    return std::stoull(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// N of "sgN", or -1.
int SgNumberOf(const std::string& name) {
  if (name.size() < 3 || name.compare(0, 2, "sg") != 0) return -1;
  const std::optional<uint64_t> number = ParseNumber(name.substr(2));
  return number && *number <= 1u << 20 ? static_cast<int>(*number) : -1;
}

// "H:C:T:L" into the four fields; false when the name is no SCSI address.
bool ParseHctl(const std::string& name, ScsiDevice& device) {
  int values[4];
  char tail = 0;
  if (std::sscanf(name.c_str(), "%d:%d:%d:%d%c", &values[0], &values[1], &values[2], &values[3],
                  &tail) != 4)
    return false;
  device.host = values[0];
  device.channel = values[1];
  device.target = values[2];
  device.lun = values[3];
  return true;
}

// The one block device under the SCSI device's block/ folder ("sdb"), or "".
std::string BlockNameOf(const fs::path& deviceDir) {
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator it(deviceDir / "block", error), end; !error && it != end;
       it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names.empty() ? "" : names.front();
}

// The USB device above the SCSI device: the nearest folder up its real path (still
// inside the sysfs root) that holds idVendor and idProduct. An interface folder
// ("2-1.3:1.0") holds neither, so the walk passes it.
std::optional<UsbFacts> UsbFactsOf(const fs::path& realDeviceDir, const fs::path& realRoot) {
  const std::string inside = realRoot.string() + "/";
  for (fs::path dir = realDeviceDir.parent_path();
       dir.string().compare(0, inside.size(), inside) == 0; dir = dir.parent_path()) {
    const std::optional<std::string> vendor = ReadAttribute(dir / "idVendor");
    const std::optional<std::string> product = ReadAttribute(dir / "idProduct");
    if (!vendor || !product) continue;
    UsbFacts usb;
    const std::string busnum = AttributeOr(dir / "busnum");
    const std::string devpath = AttributeOr(dir / "devpath");
    // The folder's own name is the same "2-1.3"; the attributes are the kernel's word.
    usb.busPath =
        !busnum.empty() && !devpath.empty() ? busnum + "-" + devpath : dir.filename().string();
    usb.id = *vendor + ":" + *product;
    usb.serial = AttributeOr(dir / "serial");
    usb.manufacturer = AttributeOr(dir / "manufacturer");
    usb.product = AttributeOr(dir / "product");
    return usb;
  }
  return std::nullopt;
}

// The row of one sgN, or nullopt when its device link does not resolve.
std::optional<ScsiDevice> ReadDevice(const fs::path& sgDir, int number, const fs::path& realRoot,
                                     const std::string& devRoot) {
  std::error_code error;
  const fs::path deviceDir = fs::canonical(sgDir / "device", error);
  if (error) return std::nullopt;

  ScsiDevice device;
  device.sgNumber = number;
  device.sgNode = devRoot + "/sg" + std::to_string(number);
  ParseHctl(deviceDir.filename().string(), device);
  if (const auto type = ParseNumber(AttributeOr(deviceDir / "type")); type && *type < 0x20)
    device.peripheralType = static_cast<int>(*type);
  device.vendor = AttributeOr(deviceDir / "vendor");
  device.model = AttributeOr(deviceDir / "model");
  device.revision = AttributeOr(deviceDir / "rev");

  device.blockName = BlockNameOf(deviceDir);
  if (!device.blockName.empty()) {
    const fs::path blockDir = deviceDir / "block" / device.blockName;
    device.blockNode = devRoot + "/" + device.blockName;
    device.removable = AttributeOr(blockDir / "removable") == "1";
    const std::optional<uint64_t> sectors = ParseNumber(AttributeOr(blockDir / "size"));
    if (sectors && *sectors <= UINT64_MAX / kSectorSize) device.sizeBytes = *sectors * kSectorSize;
    const bool srDriver = device.blockName.compare(0, 2, "sr") == 0;
    device.mediumPresent = device.sizeBytes > 0 && !(srDriver && sectors == kSrNoCapacitySectors);
  }
  device.usb = UsbFactsOf(deviceDir, realRoot);
  return device;
}

}  // namespace

std::string ScsiDevice::Hctl() const {
  return std::to_string(host) + ":" + std::to_string(channel) + ":" + std::to_string(target) + ":" +
         std::to_string(lun);
}

std::vector<ScsiDevice> DiscoverScsiDevices(const std::string& sysfsRoot,
                                            const std::string& devRoot) {
  std::error_code error;
  const fs::path realRoot = fs::canonical(sysfsRoot, error);
  if (error) return {};

  std::vector<std::pair<int, fs::path>> nodes;
  for (fs::directory_iterator it(realRoot / "class" / "scsi_generic", error), end;
       !error && it != end; it.increment(error)) {
    const int number = SgNumberOf(it->path().filename().string());
    if (number >= 0) nodes.emplace_back(number, it->path());
  }
  std::sort(nodes.begin(), nodes.end());

  std::vector<ScsiDevice> devices;
  for (const auto& [number, sgDir] : nodes) {
    if (std::optional<ScsiDevice> device = ReadDevice(sgDir, number, realRoot, devRoot))
      devices.push_back(std::move(*device));
  }
  return devices;
}

const ScsiDevice* ResolveDevice(const std::vector<ScsiDevice>& devices, const std::string& node) {
  auto find = [&devices](const std::string& path) -> const ScsiDevice* {
    if (path.empty()) return nullptr;
    for (const ScsiDevice& device : devices) {
      if (device.sgNode == path || device.blockNode == path) return &device;
    }
    return nullptr;
  };
  if (const ScsiDevice* device = find(node)) return device;
  std::error_code error;
  const fs::path real = fs::canonical(node, error);
  return error ? nullptr : find(real.string());
}

}  // namespace linuxsg
