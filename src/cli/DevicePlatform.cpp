#include "cli/DevicePlatform.h"

#include <stdexcept>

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
  auto locate = [](const std::string& name) {
    DeviceLocation location;
    const auto [port, serial] = sim::Machine::Instance().LocationOf(name);
    if (!port.empty()) location.port = port;
    if (!serial.empty()) location.serial = serial;
    return location;
  };
  // The simulated machine's disks without a letter are the ones its description has.
  DiskScan disks;
  disks.numbers = [] { return sim::Machine::Instance().DiskNumbers(); };
  disks.locate = [locate](int number) { return locate("PhysicalDrive" + std::to_string(number)); };
  return MakeDriveLetterCatalog(
      [locate](char letter) { return locate(std::string(1, letter) + ":"); }, std::move(disks));
}

std::unique_ptr<DeviceArrivals> OpenDeviceArrivals(const DeviceChoice& choice,
                                                   std::optional<Failure>& failure) {
  if (choice.simulate) return std::make_unique<sim::SimulatedArrivals>();
  return OpenNativeArrivals(choice, failure);
}

}  // namespace cli
