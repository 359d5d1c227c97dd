// udev's announcements as a flashing station takes them: which uevents announce a device
// (a whole disk added, a generic node removed) under the catalog's name, the filter that
// keeps them consistent with what is there, and the monitor itself where udev can be
// listened to (its Present() reads a sysfs tree of the test's own; no device is touched).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SysfsTree.h"
#include "flash/UdevArrivals.h"

namespace {

namespace fs = std::filesystem;

std::string Text(const std::optional<DeviceEvent>& event) {
  if (!event) return "none";
  return (event->kind == DeviceEvent::Kind::Arrived ? "+" : "-") + event->name;
}

std::string Text(const std::vector<DeviceEvent>& events) {
  std::string text;
  for (const DeviceEvent& event : events) text += (text.empty() ? "" : " ") + Text(event);
  return text;
}

class UdevArrivalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<sysfstree::FakeScsiDevice> devices = sysfstree::UsbSticks(2);  // sg0/sda, sg1/sdb
    sysfstree::FakeScsiDevice enclosure;                                       // no block device
    enclosure.sg = 7;
    enclosure.host = 9;
    enclosure.type = 0x0D;
    devices.push_back(enclosure);
    sysfstree::WriteSysfsTree(root_.path(), devices);
  }
  // Where the kernel's uevent puts a block device: its folder under devices/.
  std::string BlockSyspath(const std::string& name) const {
    return fs::canonical(fs::path(root_.path()) / "block" / name).string();
  }

  sysfstree::TempFolder root_;
};

TEST_F(UdevArrivalsTest, AWholeDiskArrivesAndItsGenericNodeLeaves) {
  const std::string sdb = BlockSyspath("sdb");
  struct Case {
    Uevent uevent;
    const char* expected;
  };
  const Case cases[] = {
      {{"add", "block", "disk", "sdb", sdb}, "+/dev/sg1"},
      {{"add", "block", "disk", "sda", BlockSyspath("sda")}, "+/dev/sg0"},
      // Not yet, or not a device of the catalog's.
      {{"add", "scsi_generic", "", "sg1", ""}, "none"},
      {{"add", "block", "partition", "sdb1", sdb + "/sdb1"}, "none"},
      {{"change", "block", "disk", "sdb", sdb}, "none"},
      {{"add", "block", "disk", "loop0", root_.path() + "/devices/virtual/block/loop0"}, "none"},
      {{"add", "usb", "usb_device", "2-1.3", ""}, "none"},
      // Gone: by its generic node, which sysfs no longer has.
      {{"remove", "scsi_generic", "", "sg1", "/sys/devices/gone/scsi_generic/sg1"}, "-/dev/sg1"},
      {{"remove", "block", "disk", "sdb", sdb}, "none"},
      {{"remove", "scsi_generic", "", "sgx", ""}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uevent.action + " " + c.uevent.subsystem + " " + c.uevent.sysname);
    EXPECT_EQ(Text(StationEventOf(c.uevent)), c.expected);
  }
  EXPECT_EQ(SgNodeOfBlockDevice(sdb), "/dev/sg1");
}

TEST(PresenceFilterTest, DropsWhatWouldContradictWhatIsThere) {
  PresenceFilter filter;
  filter.Seed({DeviceEvent{DeviceEvent::Kind::Arrived, "/dev/sg0"}});
  const DeviceEvent arrived0{DeviceEvent::Kind::Arrived, "/dev/sg0"};
  const DeviceEvent arrived1{DeviceEvent::Kind::Arrived, "/dev/sg1"};
  const DeviceEvent removed1{DeviceEvent::Kind::Removed, "/dev/sg1"};
  const DeviceEvent removed2{DeviceEvent::Kind::Removed, "/dev/sg2"};
  EXPECT_FALSE(filter.Admit(arrived0));  // found by Present() and announced too
  EXPECT_TRUE(filter.Admit(arrived1));
  EXPECT_FALSE(filter.Admit(arrived1));
  EXPECT_FALSE(filter.Admit(removed2));
  EXPECT_TRUE(filter.Admit(removed1));
  EXPECT_TRUE(filter.Admit(arrived1));  // plugged in again
}

// udev's announcements while its daemon runs (its control socket is there), the
// kernel's where none does: udev would never announce anything then.
TEST(ArrivalSourceTest, UdevWhileItsDaemonRunsElseTheKernel) {
  sysfstree::TempFolder run;
  const fs::path udev = fs::path(run.path()) / "udev";
  EXPECT_STREQ(ArrivalSource(udev.string()), "kernel");  // no /run/udev at all
  fs::create_directories(udev);
  EXPECT_STREQ(ArrivalSource(udev.string()), "kernel");  // left by a daemon that is gone
  std::ofstream(udev / "control").put('\0');
  EXPECT_STREQ(ArrivalSource(udev.string()), "udev");
}

// The monitor on this machine, from either source: what is there now, a wait that runs
// out, and a Wake that ends a wait. (No device is plugged in: the tests touch no device;
// scripts/vm-test.sh has real ones arriving.)
class UdevMonitorTest : public UdevArrivalsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UdevMonitorTest, TheMonitorWaitsAndWakes) {
  sysfstree::TempFolder run;
  const fs::path udev = fs::path(run.path()) / "udev";
  fs::create_directories(udev);
  if (GetParam()) std::ofstream(udev / "control").put('\0');
  std::string error;
  std::unique_ptr<DeviceArrivals> arrivals = OpenUdevArrivals(root_.path(), error, udev.string());
  if (!arrivals) GTEST_SKIP() << "announcements cannot be listened to here: " << error;
  EXPECT_EQ(Text(arrivals->Present()), "+/dev/sg0 +/dev/sg1 +/dev/sg7");
  EXPECT_EQ(Text(arrivals->Wait(20)), "");

  std::vector<DeviceEvent> events{DeviceEvent{}};
  std::thread waiter([&] { events = arrivals->Wait(120000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto woken = std::chrono::steady_clock::now();
  arrivals->Wake();
  waiter.join();
  EXPECT_TRUE(events.empty());
  // Returned for the Wake, not at its time-out (two minutes, far from any slow machine).
  EXPECT_LT(std::chrono::steady_clock::now() - woken, std::chrono::seconds(60));

  arrivals->Wake();  // between two waits: the next one ends at once
  EXPECT_EQ(Text(arrivals->Wait(120000)), "");
}

INSTANTIATE_TEST_SUITE_P(FromUdevAndFromTheKernel, UdevMonitorTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& source) {
                           return source.param ? "Udev" : "Kernel";
                         });

}  // namespace
