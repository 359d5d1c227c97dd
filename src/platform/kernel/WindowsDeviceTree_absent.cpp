// The device tree's calls in a program that never reads the tree (the window): none
// finds anything (NoDeviceTree.h), and the program imports no setupapi.dll.

#include "platform/kernel/NoDeviceTree.h"
#include "platform/kernel/WindowsDeviceTreeCalls.h"

namespace platform::device_tree {

#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments)
#define UPDATEFW_DEVICE_TREE_CALL(result, Name, member, parameters, arguments) \
  result Call##Name parameters { return no_device_tree::Name arguments; }
#include "platform/KernelCalls.def"

}  // namespace platform::device_tree
