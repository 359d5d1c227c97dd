// Discovery and the mount check on a sysfs tree and a mountinfo file of the test's
// own: a USB stick, a SATA disk, a card reader without a medium, mounted sticks, a
// stick without a removable file, and an enclosure without a block node.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SysfsTree.h"
#include "platform/linux/Mounts.h"
#include "platform/linux/SysfsDevices.h"

namespace {

using linuxsg::ScsiDevice;
using sysfstree::FakeScsiDevice;
using sysfstree::FakeUsb;

// Every field of a row, one per line, so that a difference shows by name.
std::string Describe(const ScsiDevice& d) {
  // The expected texts in Cases() follow this layout exactly, so a change here means changing them
  // too. Booleans print as 1 or 0, and a device without USB data gets the line "no usb" in place
  // of its IDs.
  std::ostringstream text;
  text << "sg " << d.sgNumber << " " << d.sgNode << "\nblock " << d.blockName << " " << d.blockNode
       << "\nhctl " << d.Hctl() << "\ntype " << d.peripheralType << "\nremovable " << d.removable
       << "\nvendor [" << d.vendor << "] model [" << d.model << "] rev [" << d.revision
       << "]\nsize " << d.sizeBytes << " medium " << d.mediumPresent << "\n";
  if (d.usb)
    text << "usb " << d.usb->busPath << " " << d.usb->id << " serial [" << d.usb->serial << "] ["
         << d.usb->manufacturer << "] [" << d.usb->product << "]\n";
  else
    text << "no usb\n";
  return text.str();
}

// Bus number and devpath together form the bus path that discovery reports: 2 and "1.3" become
// "2-1.3".
FakeUsb Usb(int bus, const std::string& devpath, const std::string& vendor,
            const std::string& product, const std::string& serial, const std::string& maker,
            const std::string& name) {
  FakeUsb usb;
  usb.busnum = bus;
  usb.devpath = devpath;
  usb.idVendor = vendor;
  usb.idProduct = product;
  usb.serial = serial;
  usb.manufacturer = maker;
  usb.product = name;
  return usb;
}

// One device as written to the fake tree and as it must be read back. The mounts are listed in the
// order of their mountinfo lines, with escapes decoded.
struct Case {
  const char* name;
  FakeScsiDevice fake;
  std::vector<std::string> mountinfo;  // this device's lines of the machine's mountinfo
  std::string expected;                // Describe() of its row
  std::vector<std::string> mounts;     // MountedPartitions()
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    FakeScsiDevice d;
    // The size is given in sectors of 512 bytes, so 30031872 sectors must be reported as
    // 15376318464 bytes. The partition has a device number of its own, 8:17, next to the disk's
    // 8:16.
    d.sg = 1, d.host = 6, d.type = 0, d.vendor = "SanDisk", d.model = "Cruzer Blade",
    d.rev = "1.00", d.block = "sdb", d.blockDev = "8:16", d.removable = true, d.sectors = 30031872,
    d.partitions = {{"sdb1", "8:17"}};
    d.usb = Usb(2, "1.3", "0781", "5567", "4C530001230101116502", "SanDisk", "Cruzer Blade");
    cases.push_back({"USB stick",
                     d,
                     {},
                     "sg 1 /dev/sg1\nblock sdb /dev/sdb\nhctl 6:0:0:0\ntype 0\nremovable 1\n"
                     "vendor [SanDisk] model [Cruzer Blade] rev [1.00]\nsize 15376318464 medium 1\n"
                     "usb 2-1.3 0781:5567 serial [4C530001230101116502] [SanDisk] [Cruzer Blade]\n",
                     {}});
  }
  {
    FakeScsiDevice d;
    // The root line names /dev/root as its source, which is no partition of this disk, so only the
    // number 8:2 ties it to sda2. Both partitions are mounted, and both mount points must be
    // found.
    d.sg = 0, d.host = 0, d.type = 0, d.vendor = "ATA", d.model = "Samsung SSD 860", d.rev = "4B6Q",
    d.block = "sda", d.blockDev = "8:0", d.removable = false, d.sectors = 500118192,
    d.partitions = {{"sda1", "8:1"}, {"sda2", "8:2"}};
    cases.push_back({"SATA disk",
                     d,
                     {"22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/root rw",
                      "25 22 8:1 / /boot/efi rw,relatime shared:7 - vfat /dev/sda1 rw"},
                     "sg 0 /dev/sg0\nblock sda /dev/sda\nhctl 0:0:0:0\ntype 0\nremovable 0\n"
                     "vendor [ATA] model [Samsung SSD 860] rev [4B6Q]\nsize 256060514304 medium 1\n"
                     "no usb\n",
                     {"/", "/boot/efi"}});
  }
  {
    FakeScsiDevice d;
    // The nonzero LUN must appear as the last part of the address, 7:0:0:1. The block node exists
    // although the size is 0, so a node alone does not mean a medium.
    d.sg = 2, d.host = 7, d.lun = 1, d.type = 0, d.vendor = "Generic-", d.model = "SD/MMC",
    d.rev = "1.00", d.block = "sdc", d.blockDev = "8:32", d.removable = true, d.sectors = 0;
    d.usb = Usb(1, "4", "0bda", "0158", "", "Generic", "USB2.0-CRW");
    cases.push_back({"card reader without a medium",
                     d,
                     {},
                     "sg 2 /dev/sg2\nblock sdc /dev/sdc\nhctl 7:0:0:1\ntype 0\nremovable 1\n"
                     "vendor [Generic-] model [SD/MMC] rev [1.00]\nsize 0 medium 0\n"
                     "usb 1-4 0bda:0158 serial [] [Generic] [USB2.0-CRW]\n",
                     {}});
  }
  {
    FakeScsiDevice d;
    // Sorting by number puts 10 after 2, while sorting the names as text would put sg10 first. The
    // mount points use mountinfo's octal escapes: \040 is a space, \134 a backslash and \011 a
    // tab. The second line mounts a subfolder of the partition and counts as a mount all the same.
    d.sg = 10, d.host = 8, d.type = 0, d.vendor = "Samsung", d.model = "Flash Drive FIT",
    d.rev = "1100", d.block = "sdd", d.blockDev = "8:48", d.removable = true, d.sectors = 62652416,
    d.partitions = {{"sdd1", "8:49"}};
    d.usb = Usb(2, "2", "090c", "1000", "0374316080004385", "Samsung", "Flash Drive FIT");
    cases.push_back(
        {"mounted stick (sg10 sorts after sg2)",
         d,
         {"40 22 8:49 / /media/user/MY\\040STICK rw,nosuid,nodev shared:90 - vfat /dev/sdd1 rw",
          "41 22 8:49 /backup /mnt/a\\134b\\011c rw - vfat /dev/sdd1 rw"},
         "sg 10 /dev/sg10\nblock sdd /dev/sdd\nhctl 8:0:0:0\ntype 0\nremovable 1\n"
         "vendor [Samsung] model [Flash Drive FIT] rev [1100]\nsize 32078036992 medium 1\n"
         "usb 2-2 090c:1000 serial [0374316080004385] [Samsung] [Flash Drive FIT]\n",
         {"/media/user/MY STICK", "/mnt/a\\b\tc"}});
  }
  {
    // btrfs shows a device number of its own in field 3: the source names the partition.
    FakeScsiDevice d;
    // The partition's number 8:65 appears nowhere in the mount line, so a check by number alone
    // would call this stick unmounted.
    d.sg = 4, d.host = 9, d.type = 0, d.vendor = "Kingston", d.model = "DataTraveler 3.0",
    d.rev = "PMAP", d.block = "sde", d.blockDev = "8:64", d.removable = true, d.sectors = 30277632,
    d.partitions = {{"sde1", "8:65"}};
    d.usb = Usb(2, "1.4.2", "0951", "1666", "E0D55EA573DCF450", "Kingston", "DataTraveler 3.0");
    cases.push_back({"stick mounted with btrfs, known by its source only",
                     d,
                     {"50 22 0:52 / /mnt/data rw,relatime shared:99 - btrfs /dev/sde1 rw"},
                     "sg 4 /dev/sg4\nblock sde /dev/sde\nhctl 9:0:0:0\ntype 0\nremovable 1\n"
                     "vendor [Kingston] model [DataTraveler 3.0] rev [PMAP]\n"
                     "size 15502147584 medium 1\n"
                     "usb 2-1.4.2 0951:1666 serial [E0D55EA573DCF450] [Kingston] "
                     "[DataTraveler 3.0]\n",
                     {"/mnt/data"}});
  }
  {
    // Without a removable file the kernel's word is missing: not removable.
    FakeScsiDevice d;
    // removable is set to true but the file that would say so is left out. The row must still read
    // 0, which shows that the missing file decides.
    d.sg = 6, d.host = 11, d.type = 0, d.vendor = "Generic", d.model = "Flash Disk", d.rev = "8.07",
    d.block = "sdf", d.blockDev = "8:80", d.removable = true, d.removableFile = false,
    d.sectors = 15633408, d.partitions = {{"sdf1", "8:81"}};
    d.usb = Usb(3, "2", "058f", "6387", "SN2000", "Generic", "Mass Storage");
    cases.push_back({"stick without a removable file",
                     d,
                     {},
                     "sg 6 /dev/sg6\nblock sdf /dev/sdf\nhctl 11:0:0:0\ntype 0\nremovable 0\n"
                     "vendor [Generic] model [Flash Disk] rev [8.07]\nsize 8004304896 medium 1\n"
                     "usb 3-2 058f:6387 serial [SN2000] [Generic] [Mass Storage]\n",
                     {}});
  }
  {
    FakeScsiDevice d;
    // Shares host 0 with the SATA disk and differs in the target, giving 0:0:5:0. Without a block
    // node there is no size and no medium, but the device still gets a row.
    d.sg = 3, d.host = 0, d.target = 5, d.type = 13, d.vendor = "AMI", d.model = "SES enclosure",
    d.rev = "0001";
    cases.push_back({"enclosure without a block node",
                     d,
                     {},
                     "sg 3 /dev/sg3\nblock  \nhctl 0:0:5:0\ntype 13\nremovable 0\n"
                     "vendor [AMI] model [SES enclosure] rev [0001]\nsize 0 medium 0\nno usb\n",
                     {}});
  }
  return cases;
}

// Lines of a machine's mountinfo that belong to none of the devices: pseudo file
// systems, and a disk whose numbers are near the devices' (8:1 is not 8:17).
const char* const kOtherMounts[] = {
    "20 1 0:20 / /proc rw,nosuid - proc proc rw",
    "21 1 0:5 / /dev rw - devtmpfs udev rw",
    "60 22 8:160 / /srv rw - ext4 /dev/sdk rw",
    "61 22 8:170 / /srv/b rw - ext4 /dev/sdk10 rw",
};

// All devices share one tree and one mountinfo file, as on a real machine. Each mount check
// therefore also proves that the lines of the other devices are not counted.
class SysfsDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<FakeScsiDevice> fakes;
    std::string mountinfo;
    // 8:160 and 8:170 begin with the text of 8:16 and 8:17, the numbers of sdb and sdb1. A
    // comparison that stopped at the shorter text would report the USB stick as mounted.
    for (const char* line : kOtherMounts) mountinfo += std::string(line) + "\n";
    for (const Case& c : cases) {
      fakes.push_back(c.fake);
      for (const std::string& line : c.mountinfo) mountinfo += line + "\n";
    }
    sysfstree::WriteSysfsTree(sysfs(), fakes);
    sysfstree::WriteFile(mountinfoPath(), mountinfo);
  }

  std::string sysfs() const { return folder_.path() + "/sys"; }
  std::string mountinfoPath() const { return folder_.path() + "/mountinfo"; }

  const std::vector<Case> cases = Cases();

 private:
  sysfstree::TempFolder folder_;
};

// One row per device, sorted by sg number, with the facts of each, and the mounts
// of each device and its partitions.
TEST_F(SysfsDevicesTest, EachDeviceAsSysfsDescribesIt) {
  const std::vector<ScsiDevice> devices = linuxsg::DiscoverScsiDevices(sysfs(), "/dev");

  std::vector<int> order;
  for (const ScsiDevice& device : devices) order.push_back(device.sgNumber);
  // Numbers may have gaps, here at 5 and from 7 to 9, so a position in the list is not an sg
  // number.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 6, 10}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result points into the devices vector, which must stay alive and unchanged while it is
    // used. The check by block node below compares pointers: both names must lead to the same row,
    // not just to an equal one.
    const ScsiDevice* device =
        linuxsg::ResolveDevice(devices, "/dev/sg" + std::to_string(c.fake.sg));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Describe(*device), c.expected);
    if (!c.fake.block.empty()) {
      EXPECT_EQ(linuxsg::ResolveDevice(devices, "/dev/" + c.fake.block), device);
    }
    EXPECT_EQ(linuxsg::MountedPartitions(*device, mountinfoPath(), sysfs()), c.mounts);
  }
}

// Whether a medium is in: a size of 0 says there is none, and so does, for a CD-ROM
// drive (the sr driver), the size that driver gives a drive whose capacity it cannot
// read: 0x1fffff sectors, 1.07 GB, which a disc's 2048-byte blocks never make.
TEST(SysfsMediumTest, ACdDriveWithoutADiscHasNoMedium) {
  struct Row {
    const char* name;
    const char* block;
    int type;
    uint64_t sectors;
    bool medium;
  };
  // A disc block of 2048 bytes is four sectors of 512, so a disc's size is a multiple of 4, which
  // 0x1fffff is not. The sr3 row has 4 * 0x80000 = 0x200000 sectors, the first multiple above it,
  // and must count as a disc. The sda row has the same odd size but is no CD-ROM drive, so it
  // keeps its medium.
  const Row rows[] = {
      {"CD-ROM drive without a disc", "sr0", 5, 0x1fffff, false},
      {"CD-ROM drive whose sector size the driver does not take", "sr1", 5, 0, false},
      {"CD-ROM drive with a disc", "sr2", 5, 4 * 330000, true},
      {"CD-ROM drive with a disc one block larger than the stand-in", "sr3", 5, 4 * 0x80000ull,
       true},
      {"a disk of exactly the sr stand-in's size", "sda", 0, 0x1fffff, true},
      {"card reader without a card", "sdb", 0, 0, false},
  };
  std::vector<FakeScsiDevice> fakes;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    FakeScsiDevice d;
    // sg numbers follow the row index, so the sorted result comes back in the order of the table
    // and devices[i] can be compared with rows[i].
    d.sg = static_cast<int>(i), d.host = static_cast<int>(i), d.type = rows[i].type,
    d.vendor = "ACME", d.model = "Drive", d.rev = "1.00", d.block = rows[i].block,
    d.blockDev = std::to_string(11 + i) + ":0", d.removable = true, d.sectors = rows[i].sectors;
    fakes.push_back(d);
  }
  sysfstree::TempFolder folder;
  sysfstree::WriteSysfsTree(folder.path() + "/sys", fakes);
  const std::vector<ScsiDevice> devices =
      linuxsg::DiscoverScsiDevices(folder.path() + "/sys", "/dev");
  ASSERT_EQ(devices.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(devices[i].blockName, rows[i].block);
    EXPECT_EQ(devices[i].mediumPresent, rows[i].medium);
    // The size is passed on as the kernel gives it, even where it means no disc: sr0 reports
    // 2097151 * 512 = 1073741312 bytes with mediumPresent false. Code that needs to know about a
    // medium must ask that flag, not the size.
    EXPECT_EQ(devices[i].sizeBytes, rows[i].sectors * 512);
  }
}

TEST_F(SysfsDevicesTest, NodesThatAreNoDevice) {
  const std::vector<ScsiDevice> devices = linuxsg::DiscoverScsiDevices(sysfs(), "/dev");
  // A partition, numbers and letters that no device has, a name without its folder, and sg without
  // a number. None of them may fall back to a similar device: /dev/sdb1 is not taken for /dev/sdb.
  for (const char* node : {"/dev/sdb1", "/dev/sg5", "/dev/sdz", "sdb", "", "/dev/sg"}) {
    SCOPED_TRACE(node);
    EXPECT_EQ(linuxsg::ResolveDevice(devices, node), nullptr);
  }
}

// A node named through a link, as /dev/disk/by-id has them, is the node it names.
TEST_F(SysfsDevicesTest, NodeGivenThroughALink) {
  sysfstree::TempFolder dev;
  namespace fs = std::filesystem;
  // Links in the temporary folder's own path are resolved first. Otherwise the resolved node and
  // the names built from this root could differ though they mean the same file.
  const std::string root = fs::canonical(dev.path()).string();
  sysfstree::WriteFile(root + "/sdb", "");
  fs::create_directories(root + "/disk/by-id");
  // The target is relative to the folder of the link: two levels up from disk/by-id is the root,
  // where sdb was created above.
  fs::create_symlink("../../sdb", root + "/disk/by-id/usb-SanDisk_Cruzer_Blade-0:0");
  const std::vector<ScsiDevice> devices = linuxsg::DiscoverScsiDevices(sysfs(), root);

  const ScsiDevice* device =
      linuxsg::ResolveDevice(devices, root + "/disk/by-id/usb-SanDisk_Cruzer_Blade-0:0");
  ASSERT_NE(device, nullptr);
  // The link leads to the block node, and the row found by it also carries the sg node of the same
  // stick.
  EXPECT_EQ(device->sgNode, root + "/sg1");
}

TEST_F(SysfsDevicesTest, BrokenOrMissingTreeGivesNoRows) {
  // A link whose target does not exist, as for a device that has gone away. It must be skipped
  // without an error and without losing the rows of the others.
  std::filesystem::create_directory_symlink("../../devices/gone",
                                            sysfs() + "/class/scsi_generic/sg9");
  EXPECT_EQ(linuxsg::DiscoverScsiDevices(sysfs(), "/dev").size(), cases.size());
  // A tree without the expected folders gives an empty list, not an exception, unlike a missing
  // mount table in the next test.
  EXPECT_TRUE(linuxsg::DiscoverScsiDevices(sysfs() + "/missing", "/dev").empty());
}

// An unreadable mount table must not pass for one with nothing mounted.
TEST_F(SysfsDevicesTest, UnreadableMountTableIsAnError) {
  const std::vector<ScsiDevice> devices = linuxsg::DiscoverScsiDevices(sysfs(), "/dev");
  ASSERT_FALSE(devices.empty());
  EXPECT_THROW(linuxsg::MountedPartitions(devices[0], mountinfoPath() + ".missing", sysfs()),
               std::runtime_error);
}

// The tree helper for benchmarks: as many sticks as asked for, each its own row.
TEST(SysfsTreeTest, ManyUsbSticks) {
  sysfstree::TempFolder folder;
  // 30 sticks are more than the 26 single letters, so block names have to go on after sdz: index
  // 26 is sdaa.
  sysfstree::WriteSysfsTree(folder.path(), sysfstree::UsbSticks(30));
  const std::vector<ScsiDevice> devices = linuxsg::DiscoverScsiDevices(folder.path(), "/dev");
  ASSERT_EQ(devices.size(), 30u);
  EXPECT_EQ(devices[0].blockNode, "/dev/sda");
  EXPECT_EQ(devices[26].blockNode, "/dev/sdaa");
  EXPECT_EQ(devices[29].sgNode, "/dev/sg29");
  for (const ScsiDevice& device : devices) {
    ASSERT_TRUE(device.usb.has_value());
    EXPECT_TRUE(device.removable);
  }
  EXPECT_EQ(devices[9].usb->busPath, "2-1.2");
}

}  // namespace
