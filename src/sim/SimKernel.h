// The simulated machine as a kernel: its answers to the Windows drive, device and
// message-box calls. It is the Linux build's own machine; a program on Windows
// chooses it with platform::UseKernel(sim::SimulatedKernel()).
#pragma once

#include "platform/Kernel.h"

namespace sim {

const platform::Kernel& SimulatedKernel();

}  // namespace sim
