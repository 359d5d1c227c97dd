// Linux: SCSI generic devices, found in sysfs and reached through SG_IO (the kernel
// table the process runs on, platform::DefaultKernel()).

#include "cli/DevicePlatform.h"
#include "flash/SysfsCatalog.h"

namespace cli {

std::unique_ptr<DeviceCatalog> OpenNativeDevices(const DeviceChoice& choice,
                                                 std::optional<Failure>& /*failure*/) {
  return MakeSysfsCatalog(choice.sysfsRoot.empty() ? "/sys" : choice.sysfsRoot);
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
