// The device tree's calls on the system's SetupAPI (setupapi.dll, which also carries the
// configuration manager's calls).
// <windows.h> directly, not WinApi.h, whose names are the routed ones.

#include <windows.h>
// After <windows.h>.
#include <cfgmgr32.h>
#include <setupapi.h>

#include "platform/kernel/WindowsDeviceTreeCalls.h"

namespace platform::device_tree {

// The table's calls use the default calling convention; the system's are stdcall.
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments)
#define UPDATEFW_DEVICE_TREE_CALL(result, Name, member, parameters, arguments) \
  result Call##Name parameters { return ::Name arguments; }
#include "platform/KernelCalls.def"

}  // namespace platform::device_tree
