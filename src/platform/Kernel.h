// The machine behind the program's drive, device and message-box calls.
//
// The portable modules call the Windows functions by their own names (WinApi.h).
// Every one of those calls goes to the kernel chosen for the process: a table of the
// calls, like a backend table. The process starts on its build's own machine:
//   - Windows: the real kernel and user interface (WindowsKernel.cpp);
//   - Linux: the simulated machine (src/sim), the window's only machine there.
// A program may choose another one once, at start-up, before any call and before any
// thread starts: the simulated machine (updatefw --simulate, the Windows test builds),
// or on Linux the SCSI generic driver (updatefw on real devices).
// The table sits under the lowest call, so the simulated machine sees every byte of
// every request block that the transport builds.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
#include <windows.h>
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
  uint32_t code = 0;      // GetLastError() on Windows, errno on Linux, the simulated one
  std::string codeName;   // "ERROR_ACCESS_DENIED", "EPERM", ... ("" when unknown)
  std::string text;       // the platform's own words for code
  // The SCSI adapter's side, where the platform reports it (Linux SG_IO: host and
  // driver status by name, e.g. "DID_NO_CONNECT"); empty elsewhere.
  std::string adapterStatus;
};

// The calls, with the Windows signatures. Lower-case names: the Windows headers make
// some of the upper-case ones macros.
struct Kernel {
  const char* name;  // "windows", "simulated", "linux-sg"
  DWORD (*getLogicalDrives)();
  UINT (*getDriveTypeA)(LPCSTR rootPathName);
  HANDLE (*createFileA)(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                        LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                        DWORD flagsAndAttributes, HANDLE templateFile);
  BOOL (*closeHandle)(HANDLE object);
  BOOL (*deviceIoControl)(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                          DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                          LPDWORD bytesReturned, LPOVERLAPPED overlapped);
  int (*messageBoxA)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
  // The failure of the last call on the calling thread that failed.
  CallFailure (*lastFailure)();
};

// The build's own machine (see above).
const Kernel& DefaultKernel();

// The kernel the calls go to now.
const Kernel& CurrentKernel();

// Chooses the kernel for the rest of the process. Call it once, at start-up.
void UseKernel(const Kernel& kernel);

// The failure of the last call that failed on this thread, from the current kernel.
CallFailure LastCallFailure();

}  // namespace platform
