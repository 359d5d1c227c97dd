// The simulated machine's answers to the Windows drive, device and message-box
// calls. On Linux the stand-in calls of WinApiStandIn.h forward here; the Windows
// test build routes the same calls here through WinApi.h.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/posix/WinApiStandIn.h"
#endif

DWORD SimGetLogicalDrives();
UINT SimGetDriveTypeA(LPCSTR rootPathName);
HANDLE SimCreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                      LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                      DWORD flagsAndAttributes, HANDLE templateFile);
BOOL SimCloseHandle(HANDLE object);
BOOL SimDeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                        LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                        LPOVERLAPPED overlapped);
int SimMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
