// Flashing on Linux as the tool does it: devices found in a sysfs tree the test builds,
// checked against a mount table it writes, and the update sent through SG_IO to a
// stand-in of the sg driver. Each failure kind with its report and exit code; the
// refusals with nothing sent.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SgDriverStandIn.h"
#include "SysfsTree.h"
#include "cli/FlashCommand.h"
#include "flash/FlashSession.h"
#include "flash/SysfsCatalog.h"
#include "platform/linux/ExclusiveOpen.h"
#include "platform/linux/SgKernel.h"

namespace {

using sgtest::SgDriverStandIn;
using sgtest::SgReply;

// Every node opens as /dev/null, but those of the device the test denies.
std::string deniedNode;
std::vector<std::string> openedNodes;  // in the order they were opened
int OpenStandIn(const char* path, int flags) {
  openedNodes.push_back(path);
  if (deniedNode == path) {
    errno = EACCES;
    return -1;
  }
  return ::open("/dev/null", flags);
}

// The exclusive open of a block node: as /dev/null, but for the node another program
// holds (EBUSY) or that the process may not open (EACCES).
std::string busyBlockNode;
std::string deniedBlockNode;
std::vector<std::string> heldNodes;  // in the order they were opened exclusively
int OpenExclusivelyStandIn(const char* path) {
  if (busyBlockNode == path || deniedBlockNode == path) {
    errno = busyBlockNode == path ? EBUSY : EACCES;
    return -1;
  }
  heldNodes.push_back(path);
  return ::open("/dev/null", O_RDONLY);
}

sysfstree::FakeScsiDevice Device(int sg, const std::string& block, const std::string& dev,
                                 bool removable, bool usb) {
  sysfstree::FakeScsiDevice device;
  device.sg = sg;
  device.host = sg;
  device.vendor = "ACME";
  device.model = removable ? "Flash Stick" : "SATA SSD";
  device.rev = "1.00";
  device.block = block;
  device.blockDev = dev;
  device.removable = removable;
  device.sectors = 7864320;
  const int minor = std::stoi(dev.substr(dev.find(':') + 1));
  device.partitions.push_back({block + "1", "8:" + std::to_string(minor + 1)});
  if (usb) device.usb = sysfstree::FakeUsb{};
  return device;
}

class LinuxFlashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sg0: a USB stick; sg1: the SATA system disk; sg2: a stick whose partition is mounted.
    sysfstree::WriteSysfsTree(
        sysfs(), {Device(0, "sda", "8:0", true, true), Device(1, "sdb", "8:16", false, false),
                  Device(2, "sdc", "8:32", true, true)});
    sysfstree::WriteFile(mountinfo(),
                         "22 1 8:17 / / rw,relatime - ext4 /dev/root rw\n"
                         "40 22 8:33 / /media/op/STICK rw,nosuid - vfat /dev/sdc1 rw\n");
    catalog_ = MakeSysfsCatalog(sysfs(), mountinfo());
    platform::UseKernel(linuxsg::SgKernel());
    linuxsg::SetIoctlForTesting(&SgDriverStandIn::Ioctl);
    linuxsg::SetOpenForTesting(&OpenStandIn);
    linuxsg::SetExclusiveOpenForTesting(&OpenExclusivelyStandIn);
    busyBlockNode.clear();
    deniedBlockNode.clear();
    heldNodes.clear();
    deniedNode.clear();
    openedNodes.clear();
    standIn().Reset();
    std::memset(FwBlocks, 0x5A, sizeof FwBlocks);
  }
  void TearDown() override {
    EXPECT_EQ(standIn().Unmet(), std::vector<std::string>{});
    linuxsg::SetIoctlForTesting(nullptr);
    linuxsg::SetOpenForTesting(nullptr);
    linuxsg::SetExclusiveOpenForTesting(nullptr);
    platform::UseKernel(platform::DefaultKernel());
  }

  std::string sysfs() const { return folder_.path() + "/sys"; }
  std::string mountinfo() const { return folder_.path() + "/mountinfo"; }
  static SgDriverStandIn& standIn() { return SgDriverStandIn::Instance(); }

  DeviceRun Flash(const std::string& node, const FlashOptions& options = {}) {
    std::vector<DeviceRun> runs;
    runs.push_back(PrepareDevice(*catalog_, catalog_->Find(node), options));
    FlashEvents events;  // hears nothing
    SendToDevices(runs, FwBlocks, options, events, *catalog_);
    return std::move(runs[0]);
  }

  sysfstree::TempFolder folder_;
  std::unique_ptr<DeviceCatalog> catalog_;
};

// Standard INQUIRY data of 36 bytes: type 0 is a direct-access device and 0x80 in byte 1 marks
// removable media. The text fills bytes 8 to 35 as vendor (8), product (16) and revision (4),
// padded with spaces; 8 + 28 = 36, so it ends exactly at the buffer's end.
std::vector<uint8_t> Inquiry() {
  std::vector<uint8_t> data(36, ' ');
  data[0] = 0;
  data[1] = 0x80;
  std::memcpy(&data[8], "ACME    Flash Stick     1.00", 28);
  return data;
}

TEST_F(LinuxFlashTest, ListShowsEachDeviceWithItsSysfsFacts) {
  const std::vector<FlashTarget> targets = catalog_->List();
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].name, "/dev/sg0");
  EXPECT_EQ(targets[0].kind, "removable");
  EXPECT_EQ(targets[1].kind, "fixed disk");
  EXPECT_EQ(targets[1].type, TargetKind::FixedDisk);
  EXPECT_EQ(targets[2].mountPoints, std::vector<std::string>{"/media/op/STICK"});
  bool hasBlock = false;
  for (const auto& [name, value] : targets[0].facts)
    hasBlock |= name == "block" && value == "/dev/sda";
  EXPECT_TRUE(hasBlock);
}

TEST_F(LinuxFlashTest, OutcomesOfAFlashThroughSgIo) {
  const std::vector<uint8_t> illegal = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00};
  struct Row {
    const char* name;
    std::string node;
    FlashOptions options;
    std::vector<sgtest::SgScriptRow> script;
    DeviceState state;
    int exitCode;
    const char* reason;  // a part of it
  };
  FlashOptions allowMounted;
  allowMounted.allowMounted = true;
  std::vector<sgtest::SgScriptRow> all = {{"12", SgReply::Read(Inquiry())}};
  for (int i = 0; i < kUpdateStepCount; ++i) all.push_back({"", SgReply::Good()});
  auto failingAt = [](int step, SgReply reply) {
    std::vector<sgtest::SgScriptRow> rows = {{"12", SgReply::Read(Inquiry())}};
    for (int i = 1; i < step; ++i) rows.push_back({"", SgReply::Good()});
    rows.push_back({"", reply});
    return rows;
  };
  const std::vector<Row> rows = {
      {"the stick by its sg node", "/dev/sg0", {}, all, DeviceState::Flashed, 0, ""},
      {"the stick by its block node", "/dev/sda", {}, all, DeviceState::Flashed, 0, ""},
      {"the system disk", "/dev/sdb", {}, {}, DeviceState::Refused, 67, "is a fixed disk"},
      {"a mounted stick",
       "/dev/sg2",
       {},
       {},
       DeviceState::Refused,
       67,
       "is mounted on /media/op/STICK"},
      {"a mounted stick, allowed", "/dev/sg2", allowMounted, all, DeviceState::Flashed, 0, ""},
      {"no such node", "/dev/sg9", {}, {}, DeviceState::Refused, 67, "no such device"},
      {"CHECK CONDITION",
       "/dev/sg0",
       {},
       failingAt(17, SgReply::Status(0x02, illegal)),
       DeviceState::Failed,
       5,
       "Illegal Request: Invalid field in cdb"},
      {"vendor opcode without CAP_SYS_RAWIO",
       "/dev/sda",
       {},
       failingAt(1, SgReply::Errno(EPERM)),
       DeviceState::Failed,
       68,
       "cap_sys_rawio"},
      {"time-out",
       "/dev/sg0",
       {},
       failingAt(9, SgReply::Adapter(0x03, 0)),
       DeviceState::Failed,
       33,
       "DID_TIME_OUT"},
      {"cable pulled",
       "/dev/sg0",
       {},
       failingAt(30, SgReply::Adapter(0x01, 0)),
       DeviceState::Failed,
       99,
       "DID_NO_CONNECT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    standIn().Reset();
    if (row.script.empty())
      standIn().Expect({});
    else
      standIn().Expect(row.script);
    const DeviceRun run = Flash(row.node, row.options);
    EXPECT_EQ(run.state, row.state) << run.reason;
    EXPECT_EQ(run.exitCode, row.exitCode) << run.reason;
    EXPECT_NE(run.reason.find(row.reason), std::string::npos) << run.reason;
    EXPECT_EQ(standIn().Unmet(), std::vector<std::string>{});
  }
}

// The block device is held exclusively for the flash, also when the commands go
// through the sg node; one that is mounted or held by another program (a second
// updatefw) is refused before anything is sent to it, and so is one that cannot be held.
TEST_F(LinuxFlashTest, BlockDeviceIsHeldExclusivelyAndOneInUseIsRefused) {
  std::vector<sgtest::SgScriptRow> all = {{"12", SgReply::Read(Inquiry())}};
  for (int i = 0; i < kUpdateStepCount; ++i) all.push_back({"", SgReply::Good()});
  struct Row {
    const char* name;
    const char* node;
    const char* busy;
    const char* denied;
    bool noLock;
    DeviceState state;
    const char* reason;
  };
  for (const Row& row :
       {Row{"by the sg node", "/dev/sg0", "", "", false, DeviceState::Flashed, ""},
        Row{"by the block node", "/dev/sda", "", "", false, DeviceState::Flashed, ""},
        Row{"held by another program", "/dev/sg0", "/dev/sda", "", false, DeviceState::Refused,
            "/dev/sg0 is in use by another program: /dev/sda is mounted or opened exclusively"},
        Row{"not to be held", "/dev/sg0", "", "/dev/sda", false, DeviceState::Refused,
            "/dev/sda cannot be opened exclusively (Permission denied)"},
        Row{"held, --no-lock", "/dev/sg0", "/dev/sda", "", true, DeviceState::Flashed, ""}}) {
    SCOPED_TRACE(row.name);
    standIn().Reset();
    busyBlockNode = row.busy;
    deniedBlockNode = row.denied;
    heldNodes.clear();
    const bool sent = row.state == DeviceState::Flashed;
    if (sent)
      standIn().Expect(all);
    else
      standIn().Expect({});  // a refused device gets nothing
    FlashOptions options;
    options.noLock = row.noLock;
    const DeviceRun run = Flash(row.node, options);
    EXPECT_EQ(run.state, row.state) << run.reason;
    EXPECT_EQ(run.exitCode, sent ? 0 : 67);
    EXPECT_NE(run.reason.find(row.reason), std::string::npos) << run.reason;
    EXPECT_EQ(heldNodes, sent && !row.noLock ? std::vector<std::string>{"/dev/sda"}
                                             : std::vector<std::string>{});
  }
}

// A denied open ends in Refused before any command goes out, whereas the EPERM row above is
// refused by the ioctl and ends in Failed. Both give exit code 68.
TEST_F(LinuxFlashTest, OpenWithoutAccessSaysWhichRightIsMissing) {
  deniedNode = "/dev/sg0";
  standIn().Expect({});
  const DeviceRun run = Flash("/dev/sg0");
  EXPECT_EQ(run.state, DeviceState::Refused);
  EXPECT_EQ(run.exitCode, 68);
  EXPECT_NE(run.reason.find("disk"), std::string::npos) << run.reason;
}

// A CD-ROM drive: sysfs says removable for it (the sr driver does for every one), yet
// it is listed as a CD-ROM drive, without the driver's stand-in size, refused unless
// --allow-cdrom, and never taken by --all-removable. A device of another SCSI type is
// never flashed.
TEST_F(LinuxFlashTest, ACdromDriveIsNoRemovableTarget) {
  sysfstree::FakeScsiDevice cdrom;
  cdrom.sg = 1, cdrom.host = 1, cdrom.type = 5, cdrom.vendor = "QEMU", cdrom.model = "QEMU DVD-ROM",
  cdrom.rev = "2.5+", cdrom.block = "sr0", cdrom.blockDev = "11:0", cdrom.removable = true,
  cdrom.sectors = 0x1fffff;
  sysfstree::FakeScsiDevice tape;
  tape.sg = 2, tape.host = 2, tape.type = 1, tape.vendor = "HP", tape.model = "Ultrium 5",
  tape.rev = "I5AW";
  const std::string sys2 = folder_.path() + "/sys2";
  sysfstree::WriteSysfsTree(sys2, {Device(0, "sda", "8:0", true, true), cdrom, tape});
  catalog_ = MakeSysfsCatalog(sys2, mountinfo());

  const std::vector<FlashTarget> targets = catalog_->List();
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[1].kind, "CD-ROM");
  EXPECT_FALSE(targets[1].removable);
  bool noMedium = false;
  for (const auto& [name, value] : targets[1].facts)
    noMedium |= name == "size" && value == "no medium";
  EXPECT_TRUE(noMedium);
  EXPECT_EQ(targets[2].kind, "unknown");

  FlashOptions cdromAllowed;
  cdromAllowed.allowCdrom = true;
  FlashOptions everything = cdromAllowed;
  everything.allowFixedDisk = true;
  everything.allowMounted = true;
  struct Row {
    const char* node;
    FlashOptions options;
    const char* refusal;  // nullptr: Ready
  };
  const Row rows[] = {
      {"/dev/sg1", {}, "/dev/sg1 is a CD-ROM drive: refused without --allow-cdrom"},
      {"/dev/sr0", {}, "/dev/sr0 is a CD-ROM drive: refused without --allow-cdrom"},
      {"/dev/sg1", cdromAllowed, nullptr},
      {"/dev/sg2", everything, "/dev/sg2 is of unknown kind: never flashed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node);
    standIn().Reset();
    if (row.refusal == nullptr)
      standIn().Expect({{"12", SgReply::Read(Inquiry())}});
    else
      standIn().Expect({});
    DeviceRun run = PrepareDevice(*catalog_, catalog_->Find(row.node), row.options);
    if (row.refusal == nullptr) {
      EXPECT_EQ(run.state, DeviceState::Ready) << run.reason;
      run.handle.Close();
    } else {
      EXPECT_EQ(run.state, DeviceState::Refused);
      EXPECT_EQ(run.exitCode, 67);
      EXPECT_EQ(run.reason.rfind(row.refusal, 0), 0u) << run.reason;
    }
    EXPECT_EQ(standIn().Unmet(), std::vector<std::string>{});
  }

  // --all-removable, all kinds allowed: the stick alone is opened and flashed.
  standIn().Reset();
  openedNodes.clear();
  cli::FlashRequest request;
  request.file = UPDATEFW_SAMPLE_HEX;
  request.allRemovable = true;
  request.allowCdrom = request.allowFixedDisk = request.allowMounted = true;
  request.yes = true;
  std::ostringstream out, err;
  CliStreams io{out, err};
  EXPECT_EQ(cli::RunFlash(request, *catalog_, io), 0) << err.str();
  // Opened again after the last command, for the INQUIRY that sees it back.
  EXPECT_EQ(openedNodes, (std::vector<std::string>{"/dev/sg0", "/dev/sg0"}));
  EXPECT_EQ(standIn().Requests().size(), 2u + kUpdateStepCount);
}

// A block node the user may write, whose vendor opcodes the kernel refuses (EPERM):
// every way of running says which right is missing and that the sg node of the same
// device needs none but write access.
TEST_F(LinuxFlashTest, RefusedVendorOpcodeGetsTheAdviceOnEveryPath) {
  struct Way {
    const char* name;
    std::vector<std::string> devices;
    bool json;
  };
  const Way ways[] = {
      {"one device", {"/dev/sda"}, false},
      {"one device, JSON", {"/dev/sda"}, true},
      {"two devices", {"/dev/sda", "/dev/sdc"}, false},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    std::vector<sgtest::SgScriptRow> script;
    for (std::size_t i = 0; i < way.devices.size(); ++i)
      script.push_back({"12", SgReply::Read(Inquiry())});
    for (std::size_t i = 0; i < way.devices.size(); ++i)
      script.push_back({"DF", SgReply::Errno(EPERM)});
    standIn().Reset();
    standIn().Expect(script);
    cli::FlashRequest request;
    request.file = UPDATEFW_SAMPLE_HEX;
    request.devices = way.devices;
    request.allowMounted = true;  // sdc's partition is mounted
    request.yes = true;
    request.json = way.json;
    request.jobs = 1;  // the script's order
    std::ostringstream out, err;
    CliStreams io{out, err};
    const int code = cli::RunFlash(request, *catalog_, io);
    EXPECT_EQ(code, way.devices.size() == 1 ? 68 : 69);
    const std::string said = out.str() + err.str();
    for (const char* part : {"CAP_SYS_RAWIO", "sudo setcap cap_sys_rawio+ep ", "--device /dev/sg0",
                             "write access is enough"}) {
      EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
    }
    EXPECT_EQ(standIn().Unmet(), std::vector<std::string>{});
  }
}

}  // namespace
