// The simulated machine's timeline: devices plugged in and unplugged at their times (as
// GetLogicalDrives and CreateFileA see them), a replugged device as a new plugging, a
// restart as the bus sees it, and the arrivals source a flashing station waits on.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "firmware/uSCSI.h"
#include "platform/Kernel.h"
#include "platform/WinApi.h"
#include "sim/MachineDescription.h"
#include "sim/SimArrivals.h"

namespace {

constexpr int kLongWaitMs = 10000;  // far beyond any event of these tests

class SimTimelineTest : public ::testing::Test {
 protected:
  void TearDown() override { sim::Machine::Instance().Reset(); }

  static void Apply(const std::string& description) {
    sim::ApplyMachineDescription(sim::ParseMachineDescription(description));
  }
  static HANDLE Open(const std::string& name) {
    const std::string path = "\\\\.\\" + name;
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // Sends one download command with this opcode: whether the device accepted it.
  static bool Send(HANDLE device, uint8_t opcode, PassThroughResult* result = nullptr) {
    const uint8_t cdb[16] = {opcode};
    return ScsiPassThrough(device, cdb, nullptr, 0, nullptr, 0, nullptr, result);
  }
  // "+E:" / "-E:" for each event, in order.
  static std::string Text(const std::vector<DeviceEvent>& events) {
    std::string text;
    for (const DeviceEvent& event : events) {
      if (!text.empty()) text += ' ';
      text += (event.kind == DeviceEvent::Kind::Arrived ? "+" : "-") + event.name;
    }
    return text;
  }
  // The next count events from source (each Wait returns as its first one is due).
  static std::vector<DeviceEvent> Next(sim::SimulatedArrivals& source, std::size_t count) {
    std::vector<DeviceEvent> events;
    while (events.size() < count) {
      const std::vector<DeviceEvent> more = source.Wait(kLongWaitMs);
      if (more.empty()) break;  // timed out: the test fails on the events it has
      events.insert(events.end(), more.begin(), more.end());
    }
    return events;
  }
  static bool Shown(char letter) { return (GetLogicalDrives() >> (letter - 'A') & 1u) != 0; }
};

// Each event takes effect at its time, in time order, whatever order the description
// gives them in; the source tells each one, in that order, when it happens.
TEST_F(SimTimelineTest, DevicesComeAndGoAtTheirTimes) {
  Apply(
      "drives=C:fixed,E:removable,F:removable,PhysicalDrive3:removable,"
      "arrive=450@E:,remove=150@F:,arrive=300@PhysicalDrive3,remove=600@E:,arrive=750@E:");
  sim::SimulatedArrivals source;
  EXPECT_EQ(Text(source.Present()), "+C: +F:");
  // Before its first arrival a device is not there: not listed, and it does not open.
  EXPECT_FALSE(Shown('E'));
  EXPECT_EQ(Open("E:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::LastCallFailure().code, 2u);  // ERROR_FILE_NOT_FOUND, as a missing drive
  EXPECT_EQ(Open("PhysicalDrive3"), INVALID_HANDLE_VALUE);
  HANDLE f = Open("F:");
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Send(f, 0xDF));

  std::vector<DeviceEvent> events = Next(source, 1);
  EXPECT_EQ(Text(events), "-F:");
  EXPECT_FALSE(Shown('F'));
  PassThroughResult result;
  EXPECT_FALSE(Send(f, 0xDF, &result));                // its handle leads nowhere now
  EXPECT_EQ(platform::LastCallFailure().code, 1167u);  // ERROR_DEVICE_NOT_CONNECTED
  CloseHandle(f);

  events = Next(source, 1);
  EXPECT_EQ(Text(events), "+PhysicalDrive3");
  HANDLE disk = Open("PhysicalDrive3");
  EXPECT_NE(disk, INVALID_HANDLE_VALUE);
  CloseHandle(disk);
  EXPECT_EQ(GetLogicalDrives(), DWORD{1u << 2});  // a disk without a letter is no drive

  events = Next(source, 1);
  EXPECT_EQ(Text(events), "+E:");
  EXPECT_TRUE(Shown('E'));
  events = Next(source, 2);
  EXPECT_EQ(Text(events), "-E: +E:");
  EXPECT_TRUE(Shown('E'));
  // Nothing more is coming: the wait runs out.
  EXPECT_TRUE(source.Wait(50).empty());
}

// Unplugged and plugged in again, a device starts afresh: its count of download
// commands (here: the one that fails) starts again, as for any device plugged in.
TEST_F(SimTimelineTest, AReplugIsANewPlugging) {
  Apply("drives=E:removable,fail-at=2@E:,remove=100@E:,arrive=200@E:");
  sim::SimulatedArrivals source;
  source.Present();
  for (int plugging = 1; plugging <= 2; ++plugging) {
    SCOPED_TRACE(plugging);
    HANDLE e = Open("E:");
    ASSERT_NE(e, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Send(e, 0xDF));
    EXPECT_FALSE(Send(e, 0xDA));  // step 2 fails
    EXPECT_TRUE(Send(e, 0xD0));
    CloseHandle(e);
    if (plugging == 1) {
      EXPECT_EQ(Text(Next(source, 2)), "-E: +E:");
    }
  }
  // Both pluggings' requests stay on the slot's record.
  EXPECT_EQ(sim::Machine::Instance().ConversationOn("E:").size(), 6u);
}

// A restart after the last command is no removal by the operator, but the bus sees
// the device go and come back: the source tells both, the device keeps its place and
// serial, and its download count is not started again (it is the same plugging).
TEST_F(SimTimelineTest, ARestartLeavesTheBusAndComesBack) {
  Apply("drives=E:removable,PhysicalDrive5:removable,reenumerate=100@PhysicalDrive5");
  sim::SimulatedArrivals source;
  EXPECT_EQ(Text(source.Present()), "+E: +PhysicalDrive5");
  HANDLE disk = Open("PhysicalDrive5");
  ASSERT_NE(disk, INVALID_HANDLE_VALUE);
  for (int step = 1; step <= 35; ++step) EXPECT_TRUE(Send(disk, 0xD1)) << step;
  CloseHandle(disk);
  EXPECT_EQ(Text(Next(source, 2)), "-PhysicalDrive5 +PhysicalDrive5");
  EXPECT_EQ(sim::Machine::Instance().LocationOf("PhysicalDrive5"),
            (std::pair<std::string, std::string>{"2-5", "SIMD5"}));
}

// Wake ends a Wait in progress, before the next event is due, with no events; a Wake
// between two Waits ends the next one at once.
TEST_F(SimTimelineTest, WakeEndsAWait) {
  Apply("drives=E:removable,arrive=60000@E:");
  sim::SimulatedArrivals source;
  EXPECT_EQ(Text(source.Present()), "");
  std::vector<DeviceEvent> events{DeviceEvent{}};
  std::thread waiter([&] { events = source.Wait(120000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  source.Wake();
  waiter.join();
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(Shown('E'));  // it returned before E:'s arrival

  source.Wake();
  EXPECT_TRUE(source.Wait(120000).empty());
  EXPECT_FALSE(Shown('E'));
}

}  // namespace
