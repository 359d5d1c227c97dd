// Windows's device notifications as a station's arrivals: each notification of a volume
// or a disk interface has the catalog listed again, and what came and went since are
// the events, a disk without a letter only once its settle time is up (the listings are
// told the time: they wait for nothing). The catalog is the simulated machine's. On Windows (under
// Wine too) the notifications are sent to the source's own window as the system sends them; Wine
// does not announce devices of its own, so the tests send the messages.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "flash/NotifiedArrivals.h"
#include "sim/MachineDescription.h"
#include "sim/SimMachine.h"

#if defined(_WIN32)
#include <windows.h>
// After <windows.h>.
#include <dbt.h>
#endif

namespace {

sim::Machine& machine() { return sim::Machine::Instance(); }

// "+E:" and "-E:", in order.
std::vector<std::string> Told(const std::vector<DeviceEvent>& events) {
  std::vector<std::string> told;
  for (const DeviceEvent& event : events)
    told.push_back((event.kind == DeviceEvent::Kind::Arrived ? "+" : "-") + event.name);
  return told;
}

std::unique_ptr<DeviceCatalog> SimulatedCatalog() {
  DiskScan disks;
  disks.numbers = [] { return machine().DiskNumbers(); };
  return MakeDriveLetterCatalog(nullptr, disks);
}

// The device of name is unplugged (as the next call to the machine sees).
void Unplug(const std::string& name) {
  machine().StartTimeline({sim::PlugEvent{0, sim::SlotOfName(name), false}});
}

TEST(NotifiedArrivals, OnlyAVolumeOrAnInterfaceArrivingOrLeavingChangesTheDevices) {
  const struct {
    unsigned event, deviceType;
    bool changes;
  } rows[] = {
      {kDeviceArrival, kDeviceTypeVolume, true},
      {kDeviceRemoveComplete, kDeviceTypeVolume, true},
      {kDeviceArrival, kDeviceTypeInterface, true},
      {kDeviceRemoveComplete, kDeviceTypeInterface, true},
      {0x8001, kDeviceTypeVolume, false},     // DBT_DEVICEQUERYREMOVE: not gone yet
      {0x8003, kDeviceTypeInterface, false},  // DBT_DEVICEREMOVEPENDING
      {kDeviceArrival, 0x00000003, false},    // DBT_DEVTYP_PORT: a serial port
      {kDeviceArrival, 0x00000006, false},    // DBT_DEVTYP_HANDLE
  };
  for (const auto& row : rows)
    EXPECT_EQ(ChangesDevices(row.event, row.deviceType), row.changes)
        << row.event << " " << row.deviceType;
}

TEST(NotifiedArrivals, EachListingTellsWhatCameAndWentSinceTheLastOne) {
  sim::ApplyMachineDescription(
      sim::ParseMachineDescription("drives=C:fixed,E:removable,PhysicalDrive3:removable"));
  std::unique_ptr<DeviceCatalog> catalog = SimulatedCatalog();
  CatalogChanges changes(*catalog);
  // A disk without a letter among the devices present at the start is told at once.
  EXPECT_EQ(Told(changes.Start()), (std::vector<std::string>{"+C:", "+E:", "+PhysicalDrive3"}));
  EXPECT_FALSE(changes.NextDue());
  const CatalogChanges::Clock::time_point now = CatalogChanges::Clock::now();
  EXPECT_EQ(Told(changes.Next(now)), std::vector<std::string>{});  // nothing changed

  machine().AddDevice("F:", DRIVE_REMOVABLE);
  machine().AddDevice("PhysicalDrive9", DRIVE_REMOVABLE);
  EXPECT_EQ(Told(changes.Next(now)), (std::vector<std::string>{"+F:"}));
  EXPECT_EQ(Told(changes.Next(now + kLetterSettleTime)),
            (std::vector<std::string>{"+PhysicalDrive9"}));

  // Gone and come in one go: the removal first.
  Unplug("E:");
  machine().AddDevice("G:", DRIVE_REMOVABLE);
  EXPECT_EQ(Told(changes.Next(now + kLetterSettleTime)), (std::vector<std::string>{"-E:", "+G:"}));
  EXPECT_TRUE(machine().OpenHandles().empty());
}

// The disks and letters a listing finds new ("+E:") or gone ("-PhysicalDrive3") since
// the last; the removals in one go (one timeline), before the arrivals.
void Change(const std::vector<std::string>& changes) {
  std::vector<sim::PlugEvent> removals;
  for (const std::string& change : changes) {
    if (change[0] == '-') removals.push_back({0, sim::SlotOfName(change.substr(1)), false});
  }
  if (!removals.empty()) machine().StartTimeline(removals);
  for (const std::string& change : changes) {
    if (change[0] == '+') machine().AddDevice(change.substr(1), DRIVE_REMOVABLE);
  }
}

TEST(NotifiedArrivals, ADiskWithoutALetterIsToldOnlyIfItIsStillListedWhenItsTimeIsUp) {
  const int settle = static_cast<int>(kLetterSettleTime.count());
  struct Listing {
    int atMs;                          // after the start
    std::vector<std::string> changes;  // since the last listing
    std::vector<std::string> told;
    int dueMs;  // when the first held disk's time is up; -1: none held
  };
  const struct {
    const char* name;
    std::vector<Listing> listings;
  } cases[] = {
      {"its volume gets a letter: told as the letter alone, the disk neither arriving nor leaving",
       {{0, {"+PhysicalDrive3"}, {}, settle},
        {500, {"-PhysicalDrive3", "+E:"}, {"+E:"}, -1},
        {settle, {}, {}, -1},
        {2 * settle, {"-E:"}, {"-E:"}, -1}}},
      {"it keeps no letter (unformatted): told once, when its time is up, and its leaving told",
       {{0, {"+PhysicalDrive3"}, {}, settle},
        {settle - 1, {}, {}, settle},
        {settle, {}, {"+PhysicalDrive3"}, -1},
        {2 * settle, {}, {}, -1},
        {3 * settle, {"-PhysicalDrive3"}, {"-PhysicalDrive3"}, -1}}},
      {"unplugged while held: never told",
       {{0, {"+PhysicalDrive3"}, {}, settle},
        {1000, {"-PhysicalDrive3"}, {}, -1},
        {settle, {}, {}, -1},
        {2 * settle, {}, {}, -1}}},
      {"letters at once beside held disks, each disk in its own time, in the catalog's order",
       {{0, {"+PhysicalDrive5", "+E:"}, {"+E:"}, settle},
        {1000, {"+PhysicalDrive3", "+F:"}, {"+F:"}, settle},
        {settle, {}, {"+PhysicalDrive5"}, 1000 + settle},
        // Listed late (no notification came in time): told at that listing.
        {3 * settle, {"+G:"}, {"+G:", "+PhysicalDrive3"}, -1}}},
      {"a letter taken away from a disk still plugged in: the disk held like a new one",
       {{1000, {"+E:"}, {"+E:"}, -1},
        {2000, {"-E:", "+PhysicalDrive3"}, {"-E:"}, 2000 + settle},
        {2000 + settle, {}, {"+PhysicalDrive3"}, -1}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    sim::ApplyMachineDescription(sim::ParseMachineDescription("drives=C:fixed"));
    std::unique_ptr<DeviceCatalog> catalog = SimulatedCatalog();
    CatalogChanges changes(*catalog);
    ASSERT_EQ(Told(changes.Start()), std::vector<std::string>{"+C:"});
    const CatalogChanges::Clock::time_point start = CatalogChanges::Clock::now();
    for (const Listing& listing : test.listings) {
      SCOPED_TRACE(listing.atMs);
      Change(listing.changes);
      EXPECT_EQ(Told(changes.Next(start + std::chrono::milliseconds(listing.atMs))), listing.told);
      const std::optional<CatalogChanges::Clock::time_point> due = changes.NextDue();
      if (listing.dueMs < 0) {
        EXPECT_FALSE(due);
      } else {
        ASSERT_TRUE(due);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*due - start).count(),
                  listing.dueMs);
      }
    }
    EXPECT_TRUE(machine().OpenHandles().empty());
  }
}

#if defined(_WIN32)

HWND ArrivalsWindow() { return FindWindowA(kArrivalsWindowClass, nullptr); }

// Sends the window a volume's notification, as Windows broadcasts it.
void SendVolumeChange(WPARAM event, char letter) {
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = 1u << (letter - 'A');
  SendMessageA(ArrivalsWindow(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
}

void SendDiskInterfaceChange(WPARAM event) {
  DEV_BROADCAST_DEVICEINTERFACE_A disk{};
  disk.dbcc_size = sizeof disk;
  disk.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  SendMessageA(ArrivalsWindow(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&disk));
}

// Generous: the events are queued before SendMessage returns; this only bounds a fault.
constexpr int kCapMs = 10000;

TEST(NotifiedArrivals, TheSystemsNotificationsBecomeTheCatalogsEvents) {
  sim::ApplyMachineDescription(sim::ParseMachineDescription("drives=C:fixed,E:removable"));
  std::string error;
  std::unique_ptr<DeviceArrivals> arrivals = OpenNotifiedArrivals(SimulatedCatalog(), error);
  ASSERT_NE(arrivals, nullptr) << error;
  ASSERT_NE(ArrivalsWindow(), nullptr);
  EXPECT_FALSE(IsWindowVisible(ArrivalsWindow()));
  // A top-level window, not a message-only one: only those are sent the volumes' broadcasts.
  EXPECT_EQ(GetAncestor(ArrivalsWindow(), GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(Told(arrivals->Present()), (std::vector<std::string>{"+C:", "+E:"}));
  EXPECT_EQ(Told(arrivals->Present()), std::vector<std::string>{});  // once

  machine().AddDevice("F:", DRIVE_REMOVABLE);
  SendVolumeChange(DBT_DEVICEARRIVAL, 'F');
  EXPECT_EQ(Told(arrivals->Wait(kCapMs)), std::vector<std::string>{"+F:"});

  // A disk without a letter arrives through its interface, and keeps no letter: the
  // window's timer lists it again when its settle time is up, without another message.
  machine().AddDevice("PhysicalDrive4", DRIVE_REMOVABLE);
  SendDiskInterfaceChange(DBT_DEVICEARRIVAL);
  EXPECT_EQ(Told(arrivals->Wait(kCapMs)), std::vector<std::string>{"+PhysicalDrive4"});

  // A message that changes no device lists nothing: G: waits for its own notification.
  machine().AddDevice("G:", DRIVE_REMOVABLE);
  SendMessageA(ArrivalsWindow(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  SendVolumeChange(DBT_DEVICEQUERYREMOVE, 'E');
  EXPECT_EQ(Told(arrivals->Wait(0)), std::vector<std::string>{});

  Unplug("E:");
  SendVolumeChange(DBT_DEVICEREMOVECOMPLETE, 'E');
  EXPECT_EQ(Told(arrivals->Wait(kCapMs)), (std::vector<std::string>{"-E:", "+G:"}));

  arrivals.reset();  // the window goes with its source
  EXPECT_EQ(ArrivalsWindow(), nullptr);
}

TEST(NotifiedArrivals, ADiskWhoseVolumeGetsALetterWhileHeldIsToldAsTheLetterAlone) {
  sim::ApplyMachineDescription(sim::ParseMachineDescription("drives=C:fixed"));
  std::string error;
  // A settle time the test never reaches: the disk is held throughout.
  std::unique_ptr<DeviceArrivals> arrivals =
      OpenNotifiedArrivals(SimulatedCatalog(), error, std::chrono::hours(1));
  ASSERT_NE(arrivals, nullptr) << error;
  EXPECT_EQ(Told(arrivals->Present()), std::vector<std::string>{"+C:"});

  // The disk first, then its volume on E: (the disk is then listed under its letter).
  machine().AddDevice("PhysicalDrive3", DRIVE_REMOVABLE);
  SendDiskInterfaceChange(DBT_DEVICEARRIVAL);
  EXPECT_EQ(Told(arrivals->Wait(0)), std::vector<std::string>{});
  Unplug("PhysicalDrive3");
  machine().AddDevice("E:", DRIVE_REMOVABLE);
  SendVolumeChange(DBT_DEVICEARRIVAL, 'E');
  EXPECT_EQ(Told(arrivals->Wait(kCapMs)), std::vector<std::string>{"+E:"});

  // The window goes with its source while a disk is held (its timer set).
  machine().AddDevice("PhysicalDrive4", DRIVE_REMOVABLE);
  SendDiskInterfaceChange(DBT_DEVICEARRIVAL);
  arrivals.reset();
  EXPECT_EQ(ArrivalsWindow(), nullptr);
}

TEST(NotifiedArrivals, WakeEndsAWaitFromAnotherThread) {
  sim::ApplyMachineDescription(sim::ParseMachineDescription("drives=E:removable"));
  std::string error;
  std::unique_ptr<DeviceArrivals> arrivals = OpenNotifiedArrivals(SimulatedCatalog(), error);
  ASSERT_NE(arrivals, nullptr) << error;
  // A Wake before the Wait ends the next Wait at once.
  arrivals->Wake();
  EXPECT_EQ(Told(arrivals->Wait(60000)), std::vector<std::string>{});
  // One from another thread while it waits: the Wait returns long before its time-out,
  // which the test would otherwise wait out (a fault, not a timing).
  std::future<std::vector<DeviceEvent>> waiting =
      std::async(std::launch::async, [&] { return arrivals->Wait(600000); });
  std::future<void> waking = std::async(std::launch::async, [&] {
    while (waiting.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      arrivals->Wake();
  });
  EXPECT_EQ(Told(waiting.get()), std::vector<std::string>{});
  waking.get();
  // Two sources at once each have their window.
  std::unique_ptr<DeviceArrivals> second = OpenNotifiedArrivals(SimulatedCatalog(), error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_EQ(Told(second->Present()), std::vector<std::string>{"+E:"});
}

#endif

}  // namespace
