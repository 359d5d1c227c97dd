// The routed drive, device and message-box calls: each forwards to the kernel chosen
// for the process. On Windows they carry the Routed* names that WinApi.h maps the
// Windows names to; on Linux they are the stand-in's calls themselves.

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

#if defined(_WIN32)
#define UPDATEFW_ROUTED(name) Routed##name
#else
#define UPDATEFW_ROUTED(name) name
#endif

DWORD UPDATEFW_ROUTED(GetLogicalDrives)() { return platform::CurrentKernel().getLogicalDrives(); }

UINT UPDATEFW_ROUTED(GetDriveTypeA)(LPCSTR rootPathName) {
  return platform::CurrentKernel().getDriveTypeA(rootPathName);
}

HANDLE UPDATEFW_ROUTED(CreateFileA)(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                    LPSECURITY_ATTRIBUTES securityAttributes,
                                    DWORD creationDisposition, DWORD flagsAndAttributes,
                                    HANDLE templateFile) {
  return platform::CurrentKernel().createFileA(fileName, desiredAccess, shareMode,
                                               securityAttributes, creationDisposition,
                                               flagsAndAttributes, templateFile);
}

BOOL UPDATEFW_ROUTED(CloseHandle)(HANDLE object) {
  return platform::CurrentKernel().closeHandle(object);
}

BOOL UPDATEFW_ROUTED(DeviceIoControl)(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                      DWORD inBufferSize, LPVOID outBuffer,
                                      DWORD outBufferSize, LPDWORD bytesReturned,
                                      LPOVERLAPPED overlapped) {
  return platform::CurrentKernel().deviceIoControl(device, ioControlCode, inBuffer,
                                                   inBufferSize, outBuffer, outBufferSize,
                                                   bytesReturned, overlapped);
}

int UPDATEFW_ROUTED(MessageBoxA)(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return platform::CurrentKernel().messageBoxA(owner, text, caption, type);
}
