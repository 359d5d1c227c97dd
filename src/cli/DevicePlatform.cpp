#include "cli/DevicePlatform.h"

#include <stdexcept>

#include "platform/Kernel.h"
#include "sim/SimKernel.h"
#include "sim/SimulationSpec.h"

namespace cli {

std::unique_ptr<DeviceCatalog> OpenDevicePlatform(const DeviceChoice& choice, std::optional<Failure>& failure) {
  if (!choice.simulate) return OpenNativeDevices(choice, failure);
  sim::SimulationSpec description;
  try {
    description = sim::ParseSimulationSpec(choice.description);
  } catch (const std::invalid_argument& error) {
    Failure usage;
    usage.code = ExitCode::Usage;
    usage.kind = "usage";
    usage.message = std::string("--simulate: ") + error.what();
    usage.hint = "run 'updatefw --help' for the keys of SPEC";
    failure = usage;
    return nullptr;
  }
  platform::UseKernel(sim::SimulatedKernel());
  sim::ApplySimulationSpec(description);
  return MakeDriveLetterCatalog();
}

}  // namespace cli
