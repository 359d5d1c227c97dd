// The Windows API as the portable modules see it.
//
// The portable modules (uSCSI, uMain) include this header and call the Windows
// functions by their own names. What answers differs underneath:
//   - the Windows build: the real kernel and user interface calls;
//   - the Windows build with UPDATEFW_SIMULATED_MACHINE: the same sources, with the
//     device and drive calls routed to the simulated machine (src/sim);
//   - the Linux build: a stand-in of our own for the types and the calls, always
//     backed by the simulated machine.
// Only the calls that the program makes to reach drives and devices are routed;
// the platform layer's own file I/O includes <windows.h> directly.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <ntddscsi.h>
#if defined(UPDATEFW_SIMULATED_MACHINE)
#include "sim/SimKernel.h"
#define GetLogicalDrives SimGetLogicalDrives
#define GetDriveTypeA SimGetDriveTypeA
#define CreateFileA SimCreateFileA
#define CloseHandle SimCloseHandle
#define DeviceIoControl SimDeviceIoControl
#define MessageBoxA SimMessageBoxA
#endif
#else
#include "platform/posix/WinApiStandIn.h"
#endif
