#include "cli/DevicePlatform.h"

#include <stdexcept>

#include "flash/DriveLocation.h"
#include "platform/Kernel.h"
#include "sim/MachineDescription.h"
#include "sim/SimArrivals.h"
#include "sim/SimKernel.h"
#include "sim/SimMachine.h"

namespace cli {

std::unique_ptr<DeviceCatalog> OpenDevicePlatform(const DeviceChoice& choice,
                                                  std::optional<Failure>& failure) {
  if (!choice.simulate) {
    // The build's real machine, which the process started on; chosen again for a caller
    // that ran on the simulated one before (the tests run many commands in one process).
    platform::UseKernel(platform::DefaultKernel());
    return OpenNativeDevices(choice, failure);
  }
  sim::MachineDescription description;
  try {
    description = sim::ParseMachineDescription(choice.description);
  } catch (const std::invalid_argument& error) {
    Failure usage;
    usage.code = ExitCode::Usage;
    usage.kind = "usage";
    usage.message = std::string("--simulate: ") + error.what();
    usage.hint = "run 'updatefw --help' for the keys of MACHINE";
    failure = usage;
    return nullptr;
  }
  platform::UseKernel(sim::SimulatedKernel());
  sim::ApplyMachineDescription(description);
  // The simulated machine's disks without a letter are the ones its description has; its
  // device tree tells where each device is, as Windows's does.
  DiskScan disks;
  disks.numbers = [] { return sim::Machine::Instance().DiskNumbers(); };
  return MakeDriveLetterCatalog(MakeDeviceTreeLocator, std::move(disks));
}

Failure ArrivalsUnavailable(const std::string& why) {
  Failure failure;
  failure.code = ExitCode::OtherDeviceError;
  failure.kind = "no-device-notifications";
  failure.message = why;
  return failure;
}

std::unique_ptr<DeviceArrivals> OpenDeviceArrivals(const DeviceChoice& choice,
                                                   std::optional<Failure>& failure) {
  if (choice.simulate) return std::make_unique<sim::SimulatedArrivals>();
  return OpenNativeArrivals(choice, failure);
}

}  // namespace cli
