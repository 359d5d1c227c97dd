// Windows: devices coming and going as the system's device notifications announce them
// (WM_DEVICECHANGE: a volume's drive letter arriving or leaving, broadcast to every
// top-level window; a disk's interface arriving or leaving, for a window registered for
// the disk interfaces), named as the Windows catalog names them, "E:" or "PhysicalDriveN".
//
// A notification says that something changed, not what the catalog now calls it (a disk
// arrives before its volume has a letter, and a disk with a letter is listed under the
// letter alone): each one has the catalog listed again, and what it lists more or less
// than before are the events. So a disk whose volume gets its letter later is told as
// PhysicalDriveN arriving, then PhysicalDriveN removed and E: arrived.
#pragma once

#include <memory>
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

// What the catalog lists, remembered from one listing to the next.
class CatalogChanges {
 public:
  explicit CatalogChanges(DeviceCatalog& catalog) : catalog_(catalog) {}
  // Lists the catalog: every device in it as arrived, in its order.
  std::vector<DeviceEvent> Start();
  // Lists it again: the devices gone since the last listing as removed, then the new
  // ones as arrived, each in the catalog's order.
  std::vector<DeviceEvent> Next();

 private:
  std::vector<std::string> Listed();
  DeviceCatalog& catalog_;
  std::vector<std::string> known_;
};

// Windows only: starts listening (a hidden window of its own, on a thread of its own,
// registered for the disk interfaces' notifications) and then lists catalog, whose
// devices are Present(). nullptr and why when the system does not register it.
std::unique_ptr<DeviceArrivals> OpenNotifiedArrivals(std::unique_ptr<DeviceCatalog> catalog,
                                                     std::string& error);

// The class of the window that receives the notifications (a test sends it messages).
constexpr char kArrivalsWindowClass[] = "UpdatefwDeviceArrivals";
