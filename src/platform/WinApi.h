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
// The calls and their signatures are listed once, in platform/KernelCalls.def.
// The platform layer's own file I/O includes <windows.h> directly: it is never routed.
#pragma once

#include "platform/Kernel.h"

#if defined(_WIN32)
#include <ntddscsi.h>
#include <winioctl.h>

// The routed calls (platform/KernelCalls.def), defined in kernel/KernelRouting.cpp.
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments) \
  result Routed##Name parameters;
#include "platform/KernelCalls.def"

// The Windows names of the list, renamed to them.
#define GetLogicalDrives RoutedGetLogicalDrives
#define GetDriveTypeA RoutedGetDriveTypeA
#define CreateFileA RoutedCreateFileA
#define CloseHandle RoutedCloseHandle
#define DeviceIoControl RoutedDeviceIoControl
#define MessageBoxA RoutedMessageBoxA
#define SetupDiGetClassDevsA RoutedSetupDiGetClassDevsA
#define SetupDiEnumDeviceInterfaces RoutedSetupDiEnumDeviceInterfaces
#define SetupDiGetDeviceInterfaceDetailA RoutedSetupDiGetDeviceInterfaceDetailA
#define SetupDiDestroyDeviceInfoList RoutedSetupDiDestroyDeviceInfoList
#define CM_Get_Parent RoutedCM_Get_Parent
#define CM_Get_Device_IDA RoutedCM_Get_Device_IDA
#define CM_Get_DevNode_Registry_PropertyA RoutedCM_Get_DevNode_Registry_PropertyA
#endif
