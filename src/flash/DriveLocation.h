// Where a Windows drive's device is plugged in, from the device tree (SetupAPI and the
// configuration manager): the disk's device node, found by its disk number among the
// disk interfaces, and its parents up to the root. The tree's calls are routed ones
// (platform/KernelCalls.def): the real machine's on Windows, the simulated machine's,
// or a machine without a tree, where every location is unknown.
//
// The port of a USB device is its USB location path in short: the host controller's
// PCI device and function, then the hub ports from the root hub, as Linux writes a port
// path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(3)" is "1400-4.3"). It names the
// physical slot: the same socket gives the same port whatever is plugged into it. A
// device on another bus has its location path as Windows writes it
// ("PCIROOT(0)#PCI(1F02)#ATA(C0T0L0)").
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flash/DeviceCatalog.h"

// One device node on the way from a disk to the root of the tree, as the
// configuration manager tells it (any of it may be missing).
struct DeviceNode {
  std::string instanceId;                  // "USB\VID_0781&PID_5581\4C5300012301"
  std::vector<std::string> hardwareIds;    // "USB\VID_0781&PID_5581&REV_0100", ...
  std::vector<std::string> locationPaths;  // "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(3)"
};

// Where the disk is whose node is ancestry[0], its parents after it: the USB device
// among them gives the port (its USB location path; one of another form as it is
// written), the vendor:product (its hardware IDs,
// else its instance ID) and the serial (its instance ID's last part, unless Windows made
// that part up: it has '&' then); off USB the nearest location path is the port.
DeviceLocation LocationOfAncestry(const std::vector<DeviceNode>& ancestry);

// "1400-4.3" for a USB location path, "1.0000.1400-4.3" under PCIROOT(1) (the root's
// number first when it is not 0); "" for a path that leads to no USB port.
std::string UsbPortOfLocationPath(const std::string& path);

// Opens a device or volume for no access: enough for the storage queries, and needs no
// administrator rights.
HANDLE OpenForQuery(const std::string& path);

// The disk (or CD-ROM drive) that the device or volume opened as openPath is on: its
// device type (FILE_DEVICE_DISK, FILE_DEVICE_CD_ROM) and number; nothing when it does
// not tell. Opened for no access, which needs no administrator rights.
struct StorageNumber {
  DWORD deviceType = 0;
  DWORD number = 0;
};
std::optional<StorageNumber> QueryStorageNumber(const std::string& openPath);

// Locates the drives and disks of one listing from the device tree; the disk and CD-ROM
// interfaces are read once, when the first device is asked for.
std::unique_ptr<ListingLocator> MakeDeviceTreeLocator();
