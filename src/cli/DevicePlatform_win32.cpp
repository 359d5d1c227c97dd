// Windows: the drive letters of the window's list and the disks without one, on the real
// kernel (platform::DefaultKernel()), and the system's notifications of them coming and
// going.

#include "cli/DevicePlatform.h"
#include "flash/DriveLocation.h"
#include "flash/NotifiedArrivals.h"

namespace cli {

std::unique_ptr<DeviceCatalog> OpenNativeDevices(const DeviceChoice& /*choice*/,
                                                 std::optional<Failure>& /*failure*/) {
  // Beside the letters, the disks without one: a station's many devices.
  DiskScan disks;
  disks.numbers = AllDiskNumbers;
  // Where each device is: the device tree (SetupAPI, the configuration manager).
  return MakeDriveLetterCatalog(MakeDeviceTreeLocator, std::move(disks));
}

std::unique_ptr<DeviceArrivals> OpenNativeArrivals(const DeviceChoice& choice,
                                                   std::optional<Failure>& failure) {
  // A catalog of its own, listed on the notifications' thread.
  std::unique_ptr<DeviceCatalog> catalog = OpenNativeDevices(choice, failure);
  if (!catalog) return nullptr;
  std::string error;
  std::unique_ptr<DeviceArrivals> arrivals = OpenNotifiedArrivals(std::move(catalog), error);
  if (!arrivals) failure = ArrivalsUnavailable(error);
  return arrivals;
}

}  // namespace cli
