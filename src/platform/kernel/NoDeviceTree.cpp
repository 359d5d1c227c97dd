/*
 * Answers each device tree call with its failure value and ignores the arguments, so output
 * buffers stay as the caller left them. A walk of the tree ends at its first call, since no device
 * list is ever handed out.
 */
#include "platform/kernel/NoDeviceTree.h"

namespace platform::no_device_tree {

// SetupAPI signals failure here with INVALID_HANDLE_VALUE, not with a null handle.
HDEVINFO SetupDiGetClassDevsA(const GUID*, PCSTR, HWND, DWORD) { return INVALID_HANDLE_VALUE; }

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                 PSP_DEVICE_INTERFACE_DATA) {
  return FALSE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, PDWORD,
                                      PSP_DEVINFO_DATA) {
  return FALSE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO) { return FALSE; }

CONFIGRET CM_Get_Parent(PDEVINST, DEVINST, ULONG) { return CR_NO_SUCH_DEVNODE; }

CONFIGRET CM_Get_Device_IDA(DEVINST, PCHAR, ULONG, ULONG) { return CR_NO_SUCH_DEVNODE; }

CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST, ULONG, PULONG, PVOID, PULONG, ULONG) {
  return CR_NO_SUCH_DEVNODE;
}

}  // namespace platform::no_device_tree
