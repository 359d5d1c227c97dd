// Windows: the drive letters of the window's list, on the real kernel
// (platform::DefaultKernel()).

#include "cli/DevicePlatform.h"
#include "flash/DriveLocation.h"

namespace cli {

std::unique_ptr<DeviceCatalog> OpenNativeDevices(const DeviceChoice& /*choice*/,
                                                 std::optional<Failure>& /*failure*/) {
  // Beside the letters, the disks without one: a station's many devices.
  DiskScan disks;
  disks.numbers = AllDiskNumbers;
  // Where each device is: the device tree (SetupAPI, the configuration manager).
  return MakeDriveLetterCatalog(MakeDeviceTreeLocator, std::move(disks));
}

std::unique_ptr<DeviceArrivals> OpenNativeArrivals(const DeviceChoice& /*choice*/,
                                                   std::optional<Failure>& failure) {
  Failure unavailable;
  unavailable.code = ExitCode::Usage;
  unavailable.kind = "usage";
  unavailable.message = "this build is not told of devices coming and going";
  failure = unavailable;
  return nullptr;
}

}  // namespace cli
