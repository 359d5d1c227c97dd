// The routed drive, device and message-box calls: each forwards to the kernel chosen
// for the process. On Windows they carry the Routed* names that WinApi.h maps the
// Windows names to; on Linux they are the stand-in's calls themselves. One function per
// entry of platform/KernelCalls.def.

#include <type_traits>

#include "platform/WinApi.h"

namespace platform {

namespace {

// Constant-initialised, so a choice made from a static initialiser holds whatever
// the order in which translation units are initialised.
const Kernel* chosenKernel = nullptr;

}  // namespace

const Kernel& CurrentKernel() { return chosenKernel != nullptr ? *chosenKernel : DefaultKernel(); }

void UseKernel(const Kernel& kernel) { chosenKernel = &kernel; }

CallFailure LastCallFailure() { return CurrentKernel().lastFailure(); }

}  // namespace platform

// The list's names are pasted, never expanded: on Windows WinApi.h has made them macros.
#if defined(_WIN32)
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments) \
  result Routed##Name parameters { return platform::CurrentKernel().member arguments; }
#else
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments) \
  result Name parameters { return platform::CurrentKernel().member arguments; }
#endif
#include "platform/KernelCalls.def"

#if defined(_WIN32)
// Every call of the list is renamed by WinApi.h; one that is not would reach the
// system's function (stdcall) and bypass the chosen kernel.
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments)      \
  static_assert(std::is_same<decltype(&Name), decltype(&Routed##Name)>::value, \
                #Name " has no routed name in platform/WinApi.h");
#include "platform/KernelCalls.def"
#endif
