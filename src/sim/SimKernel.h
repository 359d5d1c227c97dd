// The simulated machine as a kernel: its answers to the Windows drive, device and
// message-box calls. No process starts on it: a program or test chooses it, either by
// linking a NAME_sim library (UseSimulatedMachine.cpp, before main()) or at run time
// with platform::UseKernel(sim::SimulatedKernel()) (updatefw --simulate).
#pragma once

#include "platform/Kernel.h"

namespace sim {

const platform::Kernel& SimulatedKernel();

}  // namespace sim
