// Linked (as an object, by the NAME_sim libraries) into a program or test that runs on
// the simulated machine instead of the real one: chooses it before main() starts, so
// no call reaches the real kernel.

#include "platform/Kernel.h"
#include "sim/SimKernel.h"

namespace {

const bool kSimulatedMachineChosen = [] {
  platform::UseKernel(sim::SimulatedKernel());
  return true;
}();

}  // namespace
