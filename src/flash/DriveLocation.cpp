#include "flash/DriveLocation.h"
#include "text/Split.h"

#include <cctype>
#include <cstddef>
#include <map>
#include <utility>

namespace {

// The interface classes of disks and of CD-ROM drives ({53f56307-b6bf-11d0-94f2-00a0c91efb8b}
// and {53f56308-...}): the device types that IOCTL_STORAGE_GET_DEVICE_NUMBER tells.
constexpr GUID kDiskInterface = {
    0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
constexpr GUID kCdRomInterface = {
    0x53f56308, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
// Deeper than any real tree (a disk, its USB device, a few hubs, the controller, the
// root): a tree that loops ends here.
constexpr int kMostAncestors = 32;
constexpr ULONG kLongestProperty = 64 * 1024;

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "X" of "NAME(X)", when element is that; nothing else.
std::optional<std::string> Argument(const std::string& element, const std::string& name) {
  if (!StartsWithNoCase(element, name + "(") || element.back() != ')') return std::nullopt;
  return element.substr(name.size() + 1, element.size() - name.size() - 2);
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A USB device's own node: "USB\VID_0781&PID_5581\...", not one of its interfaces
// ("...&MI_00") and not a root hub.
bool IsUsbDevice(const std::string& instanceId) {
  if (!StartsWithNoCase(instanceId, "USB\\")) return false;
  const std::string ids =
      Upper(SplitAt(instanceId, '\\').size() > 1 ? SplitAt(instanceId, '\\')[1] : "");
  return !ids.empty() && ids.find("&MI_") == std::string::npos && ids.rfind("ROOT_HUB", 0) != 0;
}

// The 4 hex digits after key ("VID_") in id, lower-case; "" without them.
std::string HexAfter(const std::string& id, const std::string& key) {
  const std::size_t at = Upper(id).find(key);
  if (at == std::string::npos || at + key.size() + 4 > id.size()) return "";
  std::string digits = id.substr(at + key.size(), 4);
  for (char& c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return digits;
}

// "0781:5581" from the first of ids that carries both; "" from none.
std::string UsbIdOf(const DeviceNode& node) {
  std::vector<std::string> ids = node.hardwareIds;
  ids.push_back(node.instanceId);
  for (const std::string& id : ids) {
    const std::string vendor = HexAfter(id, "VID_"), product = HexAfter(id, "PID_");
    if (!vendor.empty() && !product.empty()) return vendor + ":" + product;
  }
  return "";
}

// The last part of the instance ID: the device's serial, unless Windows made it up
// ("6&2a1b3c4d&0&3": a device without a serial); "" then.
std::string SerialOf(const std::string& instanceId) {
  const std::vector<std::string> parts = SplitAt(instanceId, '\\');
  if (parts.size() < 3) return "";
  const std::string& last = parts.back();
  return last.empty() || last.find('&') != std::string::npos ? "" : last;
}

// The first of paths that passes test, preferring one that starts at a PCI root (the
// list also has the ACPI form of the same place).
template <typename Test>
std::string Preferred(const std::vector<std::string>& paths, Test test) {
  std::string found;
  for (const std::string& path : paths) {
    const std::string value = test(path);
    if (value.empty()) continue;
    if (StartsWithNoCase(path, "PCIROOT(")) return value;
    if (found.empty()) found = value;
  }
  return found;
}

std::string AsWritten(const std::string& path) { return path; }

}  // namespace

std::string UsbPortOfLocationPath(const std::string& path) {
  std::string root = "0", controller, ports;
  bool underRootHub = false;
  for (const std::string& element : SplitAt(path, '#')) {
    if (!underRootHub) {
      if (const auto number = Argument(element, "PCIROOT")) {
        root = *number;
      } else if (const auto device = Argument(element, "PCI")) {
        controller += (controller.empty() ? "" : ".") + *device;
      } else if (Argument(element, "USBROOT")) {
        underRootHub = true;
      } else {
        return "";
      }
      continue;
    }
    const auto port = Argument(element, "USB");
    if (!port || !AllDigits(*port)) break;  // past the hubs (USBMI: an interface)
    ports += (ports.empty() ? "" : ".") + *port;
  }
  if (!underRootHub || controller.empty() || ports.empty()) return "";
  return (root == "0" ? "" : root + ".") + controller + "-" + ports;
}

DeviceLocation LocationOfAncestry(const std::vector<DeviceNode>& ancestry) {
  DeviceLocation location;
  for (const DeviceNode& node : ancestry) {
    if (!IsUsbDevice(node.instanceId)) continue;
    location.usbId = UsbIdOf(node);
    if (const std::string serial = SerialOf(node.instanceId); !serial.empty())
      location.serial = serial;
    std::string port = Preferred(node.locationPaths, UsbPortOfLocationPath);
    if (port.empty()) port = Preferred(node.locationPaths, AsWritten);
    if (!port.empty()) location.port = port;
    return location;
  }
  // Off USB: the nearest place the tree tells, as Windows writes it.
  for (const DeviceNode& node : ancestry) {
    const std::string path = Preferred(node.locationPaths, AsWritten);
    if (path.empty()) continue;
    location.port = path;
    break;
  }
  return location;
}

HANDLE OpenForQuery(const std::string& path) {
  return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

std::optional<StorageNumber> QueryStorageNumber(const std::string& openPath) {
  HANDLE handle = OpenForQuery(openPath);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  const bool told = DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                    sizeof number, &returned, nullptr) != 0 &&
                    returned >= sizeof number;
  CloseHandle(handle);
  if (!told) return std::nullopt;
  return StorageNumber{number.DeviceType, number.DeviceNumber};
}

namespace {

std::string InstanceIdOf(DEVINST node) {
  char id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDA(node, id, sizeof id, 0) != CR_SUCCESS) return "";
  id[MAX_DEVICE_ID_LEN] = '\0';
  return id;
}

// A string or multi-string property of node as its strings; none when it has none.
std::vector<std::string> StringsOf(DEVINST node, ULONG property) {
  ULONG type = 0, length = 0;
  const CONFIGRET sized =
      CM_Get_DevNode_Registry_PropertyA(node, property, &type, nullptr, &length, 0);
  if ((sized != CR_BUFFER_SMALL && sized != CR_SUCCESS) || length == 0 || length > kLongestProperty)
    return {};
  std::vector<char> buffer(length + 2, '\0');  // room for the terminators it may lack
  ULONG size = length;
  if (CM_Get_DevNode_Registry_PropertyA(node, property, &type, buffer.data(), &size, 0) !=
          CR_SUCCESS ||
      (type != REG_MULTI_SZ && type != REG_SZ))
    return {};
  std::vector<std::string> strings;
  for (std::size_t at = 0; at < size && at < length && buffer[at] != '\0';) {
    const std::string text(&buffer[at]);
    strings.push_back(text);
    at += text.size() + 1;
    if (type == REG_SZ) break;
  }
  return strings;
}

std::vector<DeviceNode> AncestryOf(DEVINST node) {
  std::vector<DeviceNode> ancestry;
  for (int depth = 0; depth < kMostAncestors; ++depth) {
    DeviceNode read;
    read.instanceId = InstanceIdOf(node);
    read.hardwareIds = StringsOf(node, CM_DRP_HARDWAREID);
    read.locationPaths = StringsOf(node, CM_DRP_LOCATION_PATHS);
    const bool usbDevice = IsUsbDevice(read.instanceId);
    ancestry.push_back(std::move(read));
    if (usbDevice) break;  // all a location needs; the hubs above it tell nothing more
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
    node = parent;
  }
  return ancestry;
}

class DeviceTreeLocator : public ListingLocator {
 public:
  DeviceLocation OfDrive(char letter) override {
    const std::optional<StorageNumber> number =
        QueryStorageNumber(std::string("\\\\.\\") + letter + ":");
    return number ? Locate(*number) : DeviceLocation{};
  }

  DeviceLocation OfDisk(int number) override {
    return Locate(StorageNumber{FILE_DEVICE_DISK, static_cast<DWORD>(number)});
  }

 private:
  DeviceLocation Locate(const StorageNumber& number) {
    if (!read_) {
      read_ = true;
      ReadInterfaces(kDiskInterface);
      ReadInterfaces(kCdRomInterface);
    }
    const auto node = nodes_.find({number.deviceType, number.number});
    return node != nodes_.end() ? LocationOfAncestry(AncestryOf(node->second)) : DeviceLocation{};
  }

  // The device node of each present interface of the class, by the number its device
  // tells when opened.
  void ReadInterfaces(const GUID& interfaceClass) {
    HDEVINFO set = SetupDiGetClassDevsA(&interfaceClass, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return;
    for (DWORD index = 0;; ++index) {
      SP_DEVICE_INTERFACE_DATA interfaceData{};
      interfaceData.cbSize = sizeof interfaceData;
      if (SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &interfaceData) == 0)
        break;  // ERROR_NO_MORE_ITEMS, or the set cannot tell more
      DWORD required = 0;
      SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &required, nullptr);
      if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || required > kLongestProperty)
        continue;
      // DWORD-aligned storage for the detail structure and its path.
      std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
      auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      SP_DEVINFO_DATA device{};
      device.cbSize = sizeof device;
      if (SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, required, nullptr,
                                           &device) == 0)
        continue;
      const std::optional<StorageNumber> number = QueryStorageNumber(detail->DevicePath);
      if (number) nodes_[{number->deviceType, number->number}] = device.DevInst;
    }
    SetupDiDestroyDeviceInfoList(set);
  }

  bool read_ = false;
  std::map<std::pair<DWORD, DWORD>, DEVINST> nodes_;
};

}  // namespace

std::unique_ptr<ListingLocator> MakeDeviceTreeLocator() {
  return std::make_unique<DeviceTreeLocator>();
}
