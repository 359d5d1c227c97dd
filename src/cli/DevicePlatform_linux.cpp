// Linux: SCSI generic devices, found in sysfs and reached through SG_IO.

#include "cli/DevicePlatform.h"

namespace cli {

std::unique_ptr<DeviceCatalog> OpenNativeDevices(std::optional<Failure>& failure) {
  Failure none;
  none.code = ExitCode::TargetRefused;
  none.kind = "no-devices";
  none.message = "this build reaches no real devices: give --simulate";
  failure = none;
  return nullptr;
}

}  // namespace cli
