// The simulated machine's device tree: what SetupAPI and the configuration manager tell
// of its devices, made from each device's port and serial.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "sim/SimMachine.h"

namespace sim {

namespace {

// The interface classes of disks and of CD-ROM drives.
constexpr GUID kDiskInterface = {
    0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
constexpr GUID kCdRomInterface = {
    0x53f56308, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
constexpr char kDiskInterfaceText[] = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr char kCdRomInterfaceText[] = "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";

// Set values of our own, apart from the handles'.
constexpr uintptr_t kSetBase = 0x5E7D0000;
constexpr uintptr_t kSetStep = 4;
// A node is (slot + 1) * kLevels + level.
constexpr DEVINST kLevels = 4;
constexpr int kRootHubLevel = 2;

constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorInvalidUserBuffer = 1784;
constexpr CONFIGRET kCrInvalidPointer = 0x00000003;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// The USB location path of a port "C-P.P..." ("1-4.3": PCI(1), hub ports 4 and 3); ""
// for a port of another form.
std::string UsbPathOfPort(const std::string& port) {
  const std::size_t dash = port.find('-');
  if (dash == 0 || dash == std::string::npos) return "";
  const std::string controller = port.substr(0, dash);
  if (controller.find_first_of("#()") != std::string::npos) return "";
  std::string path = "PCIROOT(0)#PCI(" + controller + ")#USBROOT(0)";
  std::size_t start = dash + 1;
  for (;;) {
    const std::size_t dot = port.find('.', start);
    const std::string hub = port.substr(start, dot == std::string::npos ? dot : dot - start);
    if (!Digits(hub)) return "";
    path += "#USB(" + hub + ")";
    if (dot == std::string::npos) return path;
    start = dot + 1;
  }
}

std::string Underscored(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

// Strings as a multi-string: each with its terminator, and one more at the end.
std::string MultiString(const std::vector<std::string>& strings) {
  std::string value;
  for (const std::string& text : strings) value += text + '\0';
  return value + '\0';
}

}  // namespace

int Machine::DeviceSetIndex(HDEVINFO set) const {
  const uintptr_t value = reinterpret_cast<uintptr_t>(set);
  if (value < kSetBase + kSetStep || (value - kSetBase) % kSetStep != 0) return -1;
  const std::size_t index = (value - kSetBase) / kSetStep - 1;
  return index < deviceSets_.size() ? static_cast<int>(index) : -1;
}

bool Machine::NodeOf(DEVINST node, int& slot, int& level) const {
  if (node < kLevels) return false;
  slot = static_cast<int>(node / kLevels) - 1;
  level = static_cast<int>(node % kLevels);
  return slot < kDeviceSlots && level <= kRootHubLevel &&
         drives_[static_cast<std::size_t>(slot)].present;
}

HDEVINFO Machine::AnswerSetupDiGetClassDevs(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                            DWORD flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked();
  if (classGuid == nullptr || enumerator != nullptr || parent != nullptr ||
      flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
    // Only the present interfaces of one class are asked for.
    unexpected_.push_back(
        "SetupDiGetClassDevsA with other arguments than one class's present "
        "interfaces");
    SetLastFailure(kErrorInvalidParameter);
    calls_.push_back("SetupDiGetClassDevsA -> INVALID_HANDLE_VALUE");
    return INVALID_HANDLE_VALUE;
  }
  DeviceSet set;
  set.interfaceClass = *classGuid;
  const bool disks = SameGuid(*classGuid, kDiskInterface);
  const bool cdRoms = SameGuid(*classGuid, kCdRomInterface);
  for (int slot = 0; slot < kDeviceSlots; ++slot) {
    const Drive& drive = drives_[static_cast<std::size_t>(slot)];
    if (!drive.present) continue;
    if ((disks && (drive.type == DRIVE_REMOVABLE || drive.type == DRIVE_FIXED)) ||
        (cdRoms && drive.type == DRIVE_CDROM))
      set.slots.push_back(slot);
  }
  deviceSets_.push_back(set);
  const std::string name = "s" + std::to_string(deviceSets_.size());
  calls_.push_back(std::string("SetupDiGetClassDevsA ") +
                   (disks    ? "disk"
                    : cdRoms ? "CD-ROM"
                             : "other") +
                   " interfaces -> " + name + " (" + std::to_string(set.slots.size()) + ")");
  return reinterpret_cast<HDEVINFO>(kSetBase + kSetStep * deviceSets_.size());
}

BOOL Machine::AnswerSetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                                const GUID* interfaceClass, DWORD index,
                                                PSP_DEVICE_INTERFACE_DATA interfaceData) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int which = DeviceSetIndex(set);
  if (which < 0 || !deviceSets_[static_cast<std::size_t>(which)].open) {
    unexpected_.push_back("SetupDiEnumDeviceInterfaces on a set that is not open");
    SetLastFailure(6);  // ERROR_INVALID_HANDLE
    return FALSE;
  }
  const DeviceSet& held = deviceSets_[static_cast<std::size_t>(which)];
  if (deviceInfo != nullptr || interfaceClass == nullptr ||
      !SameGuid(*interfaceClass, held.interfaceClass)) {
    unexpected_.push_back("SetupDiEnumDeviceInterfaces of another class or one device");
    SetLastFailure(kErrorInvalidParameter);
    return FALSE;
  }
  if (interfaceData == nullptr || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastFailure(kErrorInvalidUserBuffer);
    return FALSE;
  }
  if (index >= held.slots.size()) {
    SetLastFailure(kErrorNoMoreItems);
    return FALSE;
  }
  interfaceData->InterfaceClassGuid = held.interfaceClass;
  interfaceData->Flags = 1;  // SPINT_ACTIVE
  interfaceData->Reserved = static_cast<ULONG_PTR>(held.slots[index] + 1);
  return TRUE;
}

BOOL Machine::AnswerSetupDiGetDeviceInterfaceDetail(HDEVINFO set,
                                                    PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                    PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                    DWORD detailSize, PDWORD requiredSize,
                                                    PSP_DEVINFO_DATA deviceInfo) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int which = DeviceSetIndex(set);
  if (which < 0 || !deviceSets_[static_cast<std::size_t>(which)].open) {
    unexpected_.push_back("SetupDiGetDeviceInterfaceDetailA on a set that is not open");
    SetLastFailure(6);
    return FALSE;
  }
  const DeviceSet& held = deviceSets_[static_cast<std::size_t>(which)];
  const int slot = interfaceData != nullptr ? static_cast<int>(interfaceData->Reserved) - 1 : -1;
  if (std::find(held.slots.begin(), held.slots.end(), slot) == held.slots.end()) {
    unexpected_.push_back("SetupDiGetDeviceInterfaceDetailA of an interface not in its set");
    SetLastFailure(kErrorInvalidParameter);
    return FALSE;
  }
  const std::string path =
      "\\\\?\\simdisk#" + NameOfSlot(slot) + "#" +
      (SameGuid(held.interfaceClass, kDiskInterface) ? kDiskInterfaceText : kCdRomInterfaceText);
  const DWORD required =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  if (requiredSize != nullptr) *requiredSize = required;
  if (detail == nullptr || detailSize < required) {
    SetLastFailure(kErrorInsufficientBuffer);
    return FALSE;
  }
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    SetLastFailure(kErrorInvalidUserBuffer);
    return FALSE;
  }
  if (deviceInfo != nullptr) {
    if (deviceInfo->cbSize != sizeof(SP_DEVINFO_DATA)) {
      SetLastFailure(kErrorInvalidUserBuffer);
      return FALSE;
    }
    deviceInfo->DevInst = static_cast<DEVINST>(slot + 1) * kLevels;
  }
  std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
  return TRUE;
}

BOOL Machine::AnswerSetupDiDestroyDeviceInfoList(HDEVINFO set) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int which = DeviceSetIndex(set);
  if (which < 0 || !deviceSets_[static_cast<std::size_t>(which)].open) {
    unexpected_.push_back("SetupDiDestroyDeviceInfoList of a set that is not open");
    SetLastFailure(6);
    return FALSE;
  }
  deviceSets_[static_cast<std::size_t>(which)].open = false;
  calls_.push_back("SetupDiDestroyDeviceInfoList s" + std::to_string(which + 1));
  return TRUE;
}

CONFIGRET Machine::AnswerCmGetParent(PDEVINST parent, DEVINST node, ULONG /*flags*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (parent == nullptr) return kCrInvalidPointer;
  int slot = 0, level = 0;
  // The root hub's parents (the controller, the root) are not modelled.
  if (!NodeOf(node, slot, level) || level == kRootHubLevel) return CR_NO_SUCH_DEVNODE;
  *parent = node + 1;
  return CR_SUCCESS;
}

CONFIGRET Machine::AnswerCmGetDeviceId(DEVINST node, PCHAR buffer, ULONG bufferLength,
                                       ULONG /*flags*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (buffer == nullptr) return kCrInvalidPointer;
  int slot = 0, level = 0;
  if (!NodeOf(node, slot, level)) return CR_NO_SUCH_DEVNODE;
  const Drive& drive = drives_[static_cast<std::size_t>(slot)];
  const std::string serial = LocationOfLocked(slot).second;
  std::string id;
  if (level == 0) {
    id = std::string("USBSTOR\\") + (drive.type == DRIVE_CDROM ? "CDROM" : "DISK") + "&VEN_" +
         Underscored(drive.behaviour.identity.vendor) + "&PROD_" +
         Underscored(drive.behaviour.identity.product) + "\\" + serial + "&0";
  } else if (level == 1) {
    id = "USB\\SIM\\" + serial;  // a simulated device has no USB vendor and product ID
  } else {
    id = "USB\\ROOT_HUB30\\4&SIM&0&0";
  }
  if (bufferLength < id.size()) return CR_BUFFER_SMALL;
  std::memcpy(buffer, id.data(), id.size());
  if (bufferLength > id.size()) buffer[id.size()] = '\0';
  return CR_SUCCESS;
}

CONFIGRET Machine::AnswerCmGetDevNodeRegistryProperty(DEVINST node, ULONG property, PULONG type,
                                                      PVOID buffer, PULONG length,
                                                      ULONG /*flags*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (length == nullptr) return kCrInvalidPointer;
  int slot = 0, level = 0;
  if (!NodeOf(node, slot, level)) return CR_NO_SUCH_DEVNODE;
  const std::string port = LocationOfLocked(slot).first;
  const std::string usbPath = UsbPathOfPort(port);
  std::vector<std::string> strings;
  if (property == CM_DRP_HARDWAREID) {
    strings = {level == 0 ? "USBSTOR\\GenDisk" : level == 1 ? "USB\\SIM" : "USB\\ROOT_HUB30"};
  } else if (property == CM_DRP_LOCATION_PATHS) {
    if (level == 1) strings = {usbPath.empty() ? port : usbPath};
    if (level == kRootHubLevel && !usbPath.empty())
      strings = {usbPath.substr(0, usbPath.find("#USB("))};
  }
  if (strings.empty()) return CR_NO_SUCH_VALUE;
  const std::string value = MultiString(strings);
  const ULONG needed = static_cast<ULONG>(value.size());
  if (buffer == nullptr || *length < needed) {
    *length = needed;
    return CR_BUFFER_SMALL;
  }
  std::memcpy(buffer, value.data(), value.size());
  *length = needed;
  if (type != nullptr) *type = REG_MULTI_SZ;
  return CR_SUCCESS;
}

}  // namespace sim
