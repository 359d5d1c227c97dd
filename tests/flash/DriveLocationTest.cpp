// Where a Windows drive's device is, from what the device tree says of the disk and its
// parents: the USB device among them gives port, vendor:product and serial; off USB the
// location path is the port; whatever the tree does not tell is unknown. Then the same
// read through the routed calls, from the simulated machine's tree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/DriveLocation.h"
#include "sim/MachineDescription.h"
#include "sim/SimMachine.h"

namespace {

const std::string kUsbPath = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(3)";
const std::string kAcpiPath = "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS04)";
const DeviceNode kUsbStorDisk{"USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER&REV_1.00\\4C530001&0",
                              {"USBSTOR\\DiskSanDisk_Cruzer__________1.00", "GenDisk"},
                              {kUsbPath + "#USBMI(0)"}};
const DeviceNode kRootHub{"USB\\ROOT_HUB30\\4&1A2B3C&0&0",
                          {"USB\\ROOT_HUB30&VID8086&PID9D2F"},
                          {"PCIROOT(0)#PCI(1400)#USBROOT(0)"}};
const DeviceNode kController{"PCI\\VEN_8086&DEV_9D2F&SUBSYS_00000000&REV_21\\3&11583659&0&A0",
                             {"PCI\\VEN_8086&DEV_9D2F"},
                             {"PCIROOT(0)#PCI(1400)"}};

DeviceNode UsbDevice(const std::string& instanceId, std::vector<std::string> paths,
                     std::vector<std::string> hardwareIds = {"USB\\VID_0781&PID_5567&REV_0100",
                                                             "USB\\VID_0781&PID_5567"}) {
  return DeviceNode{instanceId, std::move(hardwareIds), std::move(paths)};
}

TEST(DriveLocation, EachShapeOfTheTreeGivesItsLocation) {
  const struct {
    const char* shape;
    std::vector<DeviceNode> ancestry;  // the disk first, then its parents
    const char *port, *usbId, *serial;
  } rows[] = {
      {"a USB stick behind a hub, the ACPI path listed first",
       {kUsbStorDisk, UsbDevice("USB\\VID_0781&PID_5567\\4C5300012301", {kAcpiPath, kUsbPath}),
        kRootHub, kController},
       "1400-4.3",
       "0781:5567",
       "4C5300012301"},
      {"behind three hubs and a PCI bridge",
       {kUsbStorDisk,
        UsbDevice("USB\\VID_0781&PID_5567\\AA11",
                  {"PCIROOT(0)#PCI(1C04)#PCI(0000)#USBROOT(0)#USB(2)#USB(1)#USB(14)"})},
       "1C04.0000-2.1.14",
       "0781:5567",
       "AA11"},
      {"under the second PCI root",
       {kUsbStorDisk,
        UsbDevice("USB\\VID_0781&PID_5567\\AA11", {"PCIROOT(1)#PCI(0800)#USBROOT(0)#USB(7)"})},
       "1.0800-7",
       "0781:5567",
       "AA11"},
      {"a composite device: the disk behind one of its interfaces",
       {kUsbStorDisk,
        UsbDevice("USB\\VID_0BDA&PID_0129&MI_00\\7&2B1C&0&0000", {kUsbPath + "#USBMI(0)"},
                  {"USB\\VID_0BDA&PID_0129&MI_00"}),
        UsbDevice("USB\\VID_0BDA&PID_0129\\20100201396000000", {kUsbPath},
                  {"USB\\VID_0BDA&PID_0129&REV_3960"}),
        kRootHub},
       "1400-4.3",
       "0bda:0129",
       "20100201396000000"},
      {"a UAS disk, its USB device its parent",
       {DeviceNode{"SCSI\\DISK&VEN_SAMSUNG&PROD_PORTABLE_SSD\\5&12AB&0&000000", {}, {}},
        UsbDevice("USB\\VID_04E8&PID_61F5\\1234567890AB", {kUsbPath}, {})},
       "1400-4.3",
       "04e8:61f5",
       "1234567890AB"},
      {"a device without a serial: Windows made up the instance's last part",
       {kUsbStorDisk, UsbDevice("USB\\VID_0781&PID_5567\\6&2A1B3C4D&0&3", {kUsbPath}), kRootHub},
       "1400-4.3",
       "0781:5567",
       "unknown"},
      {"a USB device that tells no location path",
       {kUsbStorDisk, UsbDevice("USB\\VID_0781&PID_5567\\AA11", {}), kRootHub},
       "unknown",
       "0781:5567",
       "AA11"},
      {"a USB device whose path leads to no USB port: the path as it is",
       {kUsbStorDisk, UsbDevice("USB\\VID_0781&PID_5567\\AA11", {"PCIROOT(0)#PCI(1400)#SD(2)"})},
       "PCIROOT(0)#PCI(1400)#SD(2)",
       "0781:5567",
       "AA11"},
      {"a SATA disk: its location path, no serial from the tree",
       {DeviceNode{"SCSI\\DISK&VEN_&PROD_SAMSUNG_SSD\\4&2F1E&0&000000",
                   {"SCSI\\DiskSAMSUNG_SSD"},
                   {"PCIROOT(0)#PCI(1F02)#ATA(C0T0L0)"}},
        DeviceNode{"PCI\\VEN_8086&DEV_9D03\\3&11583659&0&B8", {}, {"PCIROOT(0)#PCI(1F02)"}}},
       "PCIROOT(0)#PCI(1F02)#ATA(C0T0L0)",
       "",
       "unknown"},
      {"an NVMe disk whose own node tells no path: its controller's",
       {DeviceNode{"SCSI\\DISK&VEN_NVME&PROD_SAMSUNG\\5&1A&0&000000", {}, {}},
        DeviceNode{"PCI\\VEN_144D&DEV_A808\\4&2C&0&00E8", {}, {"PCIROOT(0)#PCI(1D00)#PCI(0000)"}}},
       "PCIROOT(0)#PCI(1D00)#PCI(0000)",
       "",
       "unknown"},
      {"no properties at all", {DeviceNode{}, DeviceNode{}}, "unknown", "", "unknown"},
      {"no tree at all", {}, "unknown", "", "unknown"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shape);
    const DeviceLocation location = LocationOfAncestry(row.ancestry);
    EXPECT_EQ(location.port, row.port);
    EXPECT_EQ(location.usbId, row.usbId);
    EXPECT_EQ(location.serial, row.serial);
  }
}

TEST(DriveLocation, OnlyAPathThroughARootHubToAPortIsAUsbPort) {
  const struct {
    const char *path, *port;
  } rows[] = {
      {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(3)", "1400-4.3"},
      {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USBMI(2)", "1400-4"},
      {"PCIROOT(0)#PCI(1400)#USBROOT(0)", ""},  // the root hub itself
      {"PCIROOT(0)#USBROOT(0)#USB(4)", ""},     // no controller
      {"PCIROOT(0)#PCI(1F02)#ATA(C0T0L0)", ""},
      {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(X)", ""},
      {"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)", ""},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(UsbPortOfLocationPath(row.path), row.port) << row.path;
}

// The simulated machine's tree read through the routed calls, as the real one is: each
// device where its port says, a device gone has no interface, and every set and handle
// the reading took is given back.
TEST(DriveLocation, TheSimulatedTreeIsReadThroughTheRoutedCalls) {
  sim::ApplyMachineDescription(sim::ParseMachineDescription(
      "drives=C:fixed,D:cdrom,E:removable,F:removable,X:remote,PhysicalDrive5:removable,"
      "port=1400-4.3@E:,serial=AA11@E:,port=PCIROOT(0)#PCI(1F02)#ATA(C0T0L0)@C:,"
      "remove=0@F:"));
  const std::unique_ptr<ListingLocator> locator = MakeDeviceTreeLocator();
  const struct {
    const char* device;
    DeviceLocation location;
  } rows[] = {
      {"E:", {"1400-4.3", "", "AA11"}},
      {"C:", {"PCIROOT(0)#PCI(1F02)#ATA(C0T0L0)", "", "SIM3"}},
      {"D:", {"1-4", "", "SIM4"}},         // a CD-ROM drive, among the CD-ROM interfaces
      {"F:", {"unknown", "", "unknown"}},  // unplugged
      {"X:", {"unknown", "", "unknown"}},  // a network drive: no device
      {"PhysicalDrive5", {"2-5", "", "SIMD5"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.device);
    const std::string name = row.device;
    const DeviceLocation location =
        name.size() == 2 ? locator->OfDrive(name[0]) : locator->OfDisk(5);
    EXPECT_EQ(location.port, row.location.port);
    EXPECT_EQ(location.usbId, row.location.usbId);
    EXPECT_EQ(location.serial, row.location.serial);
  }
  EXPECT_EQ(sim::Machine::Instance().Unmet(), std::vector<std::string>{});
  EXPECT_TRUE(sim::Machine::Instance().OpenHandles().empty());
  // The interfaces are read once for the listing, not once per device.
  int sets = 0;
  for (const std::string& call : sim::Machine::Instance().Calls())
    sets += call.rfind("SetupDiGetClassDevsA", 0) == 0 ? 1 : 0;
  EXPECT_EQ(sets, 2);  // the disks' and the CD-ROM drives'
}

}  // namespace
