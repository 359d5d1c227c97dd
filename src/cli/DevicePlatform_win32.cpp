// Windows: the drive letters of the window's list, on the real kernel
// (platform::DefaultKernel()).

#include "cli/DevicePlatform.h"

namespace cli {

std::unique_ptr<DeviceCatalog> OpenNativeDevices(const DeviceChoice& /*choice*/,
                                                 std::optional<Failure>& /*failure*/) {
  return MakeDriveLetterCatalog();
}

}  // namespace cli
