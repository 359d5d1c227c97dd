// On Linux the window program and its tests have no other machine than the simulated
// one: it is the build's default kernel. (The command-line tool chooses the SCSI
// generic driver for real devices.)

#include "platform/Kernel.h"
#include "sim/SimKernel.h"

namespace platform {

const Kernel& DefaultKernel() { return sim::SimulatedKernel(); }

}  // namespace platform
