// The Windows API as the portable modules see it.
//
// The portable modules (uSCSI, uMain, the command-line tool) include this header and
// call the Windows drive, device and message-box functions by their own names. Each
// call goes to the kernel chosen for the process (platform/Kernel.h): the real one,
// the simulated machine, or on Linux the SCSI generic driver.
//   - Windows: the calls are renamed here to our routed versions (RoutedDeviceIoControl,
//     ...), which forward to the chosen kernel; everything else is <windows.h>.
//   - Linux: a stand-in of our own declares the types and the calls under their own
//     names, and the routed versions define them.
// The platform layer's own file I/O includes <windows.h> directly: it is never routed.
#pragma once

#include "platform/Kernel.h"

#if defined(_WIN32)
#include <ntddscsi.h>

DWORD RoutedGetLogicalDrives();
UINT RoutedGetDriveTypeA(LPCSTR rootPathName);
HANDLE RoutedCreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                         LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                         DWORD flagsAndAttributes, HANDLE templateFile);
BOOL RoutedCloseHandle(HANDLE object);
BOOL RoutedDeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                           DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                           LPDWORD bytesReturned, LPOVERLAPPED overlapped);
int RoutedMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

#define GetLogicalDrives RoutedGetLogicalDrives
#define GetDriveTypeA RoutedGetDriveTypeA
#define CreateFileA RoutedCreateFileA
#define CloseHandle RoutedCloseHandle
#define DeviceIoControl RoutedDeviceIoControl
#define MessageBoxA RoutedMessageBoxA
#endif
