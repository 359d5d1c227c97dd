// Which machine list and flash talk to: the platform's own devices on the build's real
// machine (the Windows kernel, or Linux SG_IO), or with the global option --simulate the
// simulated machine its description gives. The choice is made here, at run time, once
// per command; the programs start on the real machine.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/Output.h"
#include "flash/DeviceArrivals.h"
#include "flash/DeviceCatalog.h"

namespace cli {

struct DeviceChoice {
  bool simulate = false;
  std::string description;  // --simulate's value ("" for the demo machine)
  std::string sysfsRoot;    // Linux, list only: a sysfs tree of the tests' own instead of /sys
};

// Chooses the kernel for the rest of the process and returns the catalog of its
// devices; a usage failure for a description that does not parse, or a failure when the
// platform offers no devices to this build.
std::unique_ptr<DeviceCatalog> OpenDevicePlatform(const DeviceChoice& choice,
                                                  std::optional<Failure>& failure);

// The devices coming and going on the machine OpenDevicePlatform chose for choice (call
// that first): a failure when this build cannot be told of them.
std::unique_ptr<DeviceArrivals> OpenDeviceArrivals(const DeviceChoice& choice,
                                                   std::optional<Failure>& failure);

// The platform's announcements cannot be had (no udev, no notifications): why, as the
// failure of a command that waits on them (99: not the command line's fault).
Failure ArrivalsUnavailable(const std::string& why);

// The platform's own catalog (DevicePlatform_win32.cpp / DevicePlatform_linux.cpp).
std::unique_ptr<DeviceCatalog> OpenNativeDevices(const DeviceChoice& choice,
                                                 std::optional<Failure>& failure);
// The platform's own announcements of devices coming and going, named as
// OpenNativeDevices names them.
std::unique_ptr<DeviceArrivals> OpenNativeArrivals(const DeviceChoice& choice,
                                                   std::optional<Failure>& failure);

}  // namespace cli
