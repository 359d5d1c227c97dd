// Windows: devices coming and going as the system's device notifications announce them
// (WM_DEVICECHANGE: a volume's drive letter arriving or leaving, broadcast to every
// top-level window; a disk's interface arriving or leaving, for a window registered for
// the disk interfaces), named as the Windows catalog names them, "E:" or "PhysicalDriveN".
//
// A notification says that something changed, not what the catalog now calls it (a disk
// arrives before its volume has a letter, and a disk with a letter is listed under the
// letter alone): each one has the catalog listed again, and what it lists more or less
// than before are the events. A disk without a letter that newly arrives is held back for
// a settle time before it is announced, because its volume may be about to get a letter:
// a USB stick is listed as PhysicalDriveN first and a moment later as E:. Held back, it is
// announced as E: alone; announced at once, the station would flash PhysicalDriveN
// through the disk with no volume to lock while Windows mounts the volume on E:. A disk
// still listed when its time is up (one that never gets a letter: unformatted, say) is
// announced then. Letters, and the devices present when listening starts, are announced
// at once.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flash/DeviceArrivals.h"
#include "flash/DeviceCatalog.h"

// The device-change messages that can change what the catalog lists (dbt.h's values):
// an arrival or a completed removal of a volume or of a device interface.
constexpr unsigned kDeviceArrival = 0x8000;            // DBT_DEVICEARRIVAL
constexpr unsigned kDeviceRemoveComplete = 0x8004;     // DBT_DEVICEREMOVECOMPLETE
constexpr unsigned kDeviceTypeVolume = 0x00000002;     // DBT_DEVTYP_VOLUME
constexpr unsigned kDeviceTypeInterface = 0x00000005;  // DBT_DEVTYP_DEVICEINTERFACE
bool ChangesDevices(unsigned event, unsigned deviceType);

// How long a disk without a drive letter that newly arrived is held back, waiting for its
// volume's letter (the mount manager gives it once it has found the volume, which follows
// the disk's arrival by a moment; a busy system takes longer). Longer only delays a
// letterless disk's flashing; shorter lets a slow letter come after the disk was announced,
// and the disk be flashed while its volume is mounted.
constexpr std::chrono::milliseconds kLetterSettleTime{2000};

// What the catalog lists, remembered from one listing to the next.
class CatalogChanges {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CatalogChanges(DeviceCatalog& catalog,
                          std::chrono::milliseconds settle = kLetterSettleTime)
      : catalog_(catalog), settle_(settle) {}
  // Lists the catalog: every device in it as arrived, in its order (none held back).
  std::vector<DeviceEvent> Start();
  // Lists it again at now: the announced devices gone since as removed, then as arrived,
  // in the catalog's order, the new letters and the held disks whose time is up by now.
  // A disk without a letter new since the last listing is held until now + settle; one
  // that is gone before its time was never announced, and is not told as removed.
  std::vector<DeviceEvent> Next(Clock::time_point now);
  // When the first held disk's time is up (a listing then announces it); none when no
  // disk is held.
  std::optional<Clock::time_point> NextDue() const;

 private:
  struct Held {
    std::string name;
    Clock::time_point due;
  };
  std::vector<std::string> Listed();
  DeviceCatalog& catalog_;
  std::chrono::milliseconds settle_;
  std::vector<std::string> known_;  // announced and still listed, in the catalog's order
  std::vector<Held> held_;          // listed, not announced yet
};

// Windows only: starts listening (a hidden window of its own, on a thread of its own,
// registered for the disk interfaces' notifications) and then lists catalog, whose
// devices are Present(); a held disk is listed again when its settle time is up (a timer
// on the window, set only while a disk is held). nullptr and why when the system does not
// register it.
std::unique_ptr<DeviceArrivals> OpenNotifiedArrivals(
    std::unique_ptr<DeviceCatalog> catalog, std::string& error,
    std::chrono::milliseconds settle = kLetterSettleTime);

// The class of the window that receives the notifications (a test sends it messages).
constexpr char kArrivalsWindowClass[] = "UpdatefwDeviceArrivals";
