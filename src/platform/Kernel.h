// The machine behind the program's drive, device and message-box calls.
//
// The portable modules call the Windows functions by their own names (WinApi.h).
// Every one of those calls goes to the kernel chosen for the process: a table of the
// calls, like a backend table. A process starts on its build's real machine, which
// the kernel library links in (DefaultKernel):
//   - Windows: the real kernel and user interface (kernel/WindowsKernel.cpp);
//   - Linux: the SCSI generic driver, SG_IO (linux/SgKernel.cpp).
// The simulated machine (src/sim) is never a default: a program or test that runs on
// it links the NAME_sim library, which chooses it before main(), or chooses it itself
// at run time (updatefw --simulate). A choice is made at start-up, before any call and
// before any thread starts (tests may choose again between their cases).
// The table sits under the lowest call, so the simulated machine sees every byte of
// every request block that the transport builds.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
#include <windows.h>
// After <windows.h>: the device tree's types (the routed calls of the list use them).
#include <cfgmgr32.h>
#include <setupapi.h>
#else
#include "platform/posix/WinApiStandIn.h"
#endif

namespace platform {

// Why a call failed, in the terms a report needs.
enum class FailureKind {
  None,          // the last call did not fail
  TimedOut,      // the request's time-out expired
  NoPermission,  // the process lacks a right (to open the device, or to send the command)
  NoDevice,      // no such drive or device, or it went away
  Other,
};

// What the platform said about the last failed call on this thread.
struct CallFailure {
  FailureKind kind = FailureKind::None;
  uint32_t code = 0;     // GetLastError() on Windows, errno on Linux, the simulated one
  std::string codeName;  // "ERROR_ACCESS_DENIED", "EPERM", ... ("" when unknown)
  std::string text;      // the platform's own words for code
  // The SCSI adapter's side, where the platform reports it (Linux SG_IO: host and
  // driver status by name, e.g. "DID_NO_CONNECT"); empty elsewhere.
  std::string adapterStatus;
};

// The table: one member per routed call (platform/KernelCalls.def), with the Windows
// signature. Lower-case names: the Windows headers make some of the upper-case ones
// macros, and WinApi.h maps the upper-case ones to the routed calls.
struct Kernel {
  const char* name;  // "windows", "simulated", "linux-sg"
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments) \
  result(*member) parameters;
#include "platform/KernelCalls.def"
  // The failure of the last call on the calling thread that failed.
  CallFailure (*lastFailure)();
};

// The build's real machine (see above): the kernel a process starts on.
const Kernel& DefaultKernel();

// The kernel the calls go to now.
const Kernel& CurrentKernel();

// Chooses the kernel for the rest of the process. Call it once, at start-up.
void UseKernel(const Kernel& kernel);

// The failure of the last call that failed on this thread, from the current kernel.
CallFailure LastCallFailure();

}  // namespace platform
