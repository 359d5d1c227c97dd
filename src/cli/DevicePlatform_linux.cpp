// Linux: SCSI generic devices, found in sysfs and reached through SG_IO.

#include "cli/DevicePlatform.h"
#include "flash/SysfsCatalog.h"
#include "platform/linux/SgKernel.h"

namespace cli {

std::unique_ptr<DeviceCatalog> OpenNativeDevices(const DeviceChoice& choice, std::optional<Failure>& /*failure*/) {
  platform::UseKernel(linuxsg::SgKernel());
  return MakeSysfsCatalog(choice.sysfsRoot.empty() ? "/sys" : choice.sysfsRoot);
}

}  // namespace cli
