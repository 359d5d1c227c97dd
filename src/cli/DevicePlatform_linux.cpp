// Linux: SCSI generic devices, found in sysfs and reached through SG_IO (the kernel
// table the process runs on, platform::DefaultKernel()), and udev's announcements of
// them coming and going.

#include "cli/DevicePlatform.h"
#include "flash/SysfsCatalog.h"
#include "flash/UdevArrivals.h"

namespace cli {

std::unique_ptr<DeviceCatalog> OpenNativeDevices(const DeviceChoice& choice,
                                                 std::optional<Failure>& /*failure*/) {
  return MakeSysfsCatalog(choice.sysfsRoot.empty() ? "/sys" : choice.sysfsRoot);
}

std::unique_ptr<DeviceArrivals> OpenNativeArrivals(const DeviceChoice& choice,
                                                   std::optional<Failure>& failure) {
  std::string error;
  std::unique_ptr<DeviceArrivals> arrivals =
      OpenUdevArrivals(choice.sysfsRoot.empty() ? "/sys" : choice.sysfsRoot, error);
  if (!arrivals) failure = ArrivalsUnavailable(error);
  return arrivals;
}

}  // namespace cli
