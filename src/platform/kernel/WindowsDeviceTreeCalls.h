// The Windows kernel's answers to the device tree's calls (the UPDATEFW_DEVICE_TREE_CALL
// entries of platform/KernelCalls.def): the system's SetupAPI (WindowsDeviceTree.cpp), or
// in a program that never reads the tree a refusal of each (WindowsDeviceTree_absent.cpp),
// so that program imports nothing more. kernel/CMakeLists.txt links one of the two.
#pragma once

#include "platform/Kernel.h"

namespace platform::device_tree {

#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments)
#define UPDATEFW_DEVICE_TREE_CALL(result, Name, member, parameters, arguments) \
  result Call##Name parameters;
#include "platform/KernelCalls.def"

}  // namespace platform::device_tree
