/*
 * Turns a DeviceChoice into a device catalog, from the native platform or from a simulated machine
 * built out of its parsed description.
 */
#include "cli/DevicePlatform.h"

#include <stdexcept>

#include "platform/Kernel.h"
#include "sim/SimKernel.h"
#include "sim/MachineDescription.h"

namespace cli {

std::unique_ptr<DeviceCatalog> OpenDevicePlatform(const DeviceChoice& choice, std::optional<Failure>& failure) {
  if (!choice.simulate) return OpenNativeDevices(choice, failure);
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
  // Reached only when the description has parsed, so a bad one leaves the kernel unchanged. The
  // simulated kernel is chosen before the description is applied and the catalog made.
  platform::UseKernel(sim::SimulatedKernel());
  sim::ApplyMachineDescription(description);
  return MakeDriveLetterCatalog();
}

}  // namespace cli
