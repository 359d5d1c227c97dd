// A machine without a device tree to read: each of the device tree's calls
// (UPDATEFW_DEVICE_TREE_CALL in platform/KernelCalls.def) finds nothing, as the system's
// calls answer for a node or interface that is not there. The kernel tables of machines
// that have no such tree (Linux SG_IO, the window's Windows kernel, a benchmark's) take
// these.
#pragma once

#include "platform/Kernel.h"

namespace platform::no_device_tree {

#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments)
#define UPDATEFW_DEVICE_TREE_CALL(result, Name, member, parameters, arguments) \
  result Name parameters;
#include "platform/KernelCalls.def"

}  // namespace platform::no_device_tree
