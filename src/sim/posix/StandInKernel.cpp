// The Linux build's Windows calls (declared in platform/posix/WinApiStandIn.h):
// there is no other machine than the simulated one to answer them.

#include "platform/posix/WinApiStandIn.h"
#include "sim/SimKernel.h"

// Gives the Windows API names a definition on Linux: each function hands its arguments on,
// unchanged and in the same order, to the simulated machine's function of the same name with a Sim
// prefix and returns its result, so a caller needs no second code path.
DWORD GetLogicalDrives() { return SimGetLogicalDrives(); }

UINT GetDriveTypeA(LPCSTR rootPathName) { return SimGetDriveTypeA(rootPathName); }

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  return SimCreateFileA(fileName, desiredAccess, shareMode, securityAttributes,
                        creationDisposition, flagsAndAttributes, templateFile);
}

BOOL CloseHandle(HANDLE object) { return SimCloseHandle(object); }

// The device handle has to be one that CreateFileA above returned: it belongs to the simulated
// machine and is no Linux file descriptor.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped) {
  return SimDeviceIoControl(device, ioControlCode, inBuffer, inBufferSize, outBuffer,
                            outBufferSize, bytesReturned, overlapped);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return SimMessageBoxA(owner, text, caption, type);
}
