// The Windows build's real machine: the real kernel and user interface calls. Every
// Windows process starts on it (DefaultKernel).
// <windows.h> directly, not WinApi.h, whose names are the routed ones.

#include <windows.h>

#include <string>
#include <type_traits>

#include "platform/Kernel.h"
#include "platform/kernel/WindowsDeviceTreeCalls.h"
#include "platform/kernel/WindowsErrorText.h"

namespace platform {

namespace {

// Codes not listed give "", which CallFailure defines as an unknown name. This list is separate
// from the one in KindOf, so a new code may need a line in both.
std::string ErrorName(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return "ERROR_FILE_NOT_FOUND";
    case ERROR_PATH_NOT_FOUND: return "ERROR_PATH_NOT_FOUND";
    case ERROR_ACCESS_DENIED: return "ERROR_ACCESS_DENIED";
    case ERROR_INVALID_HANDLE: return "ERROR_INVALID_HANDLE";
    case ERROR_NOT_READY: return "ERROR_NOT_READY";
    case ERROR_SHARING_VIOLATION: return "ERROR_SHARING_VIOLATION";
    case ERROR_NOT_SUPPORTED: return "ERROR_NOT_SUPPORTED";
    case ERROR_INVALID_PARAMETER: return "ERROR_INVALID_PARAMETER";
    case ERROR_SEM_TIMEOUT: return "ERROR_SEM_TIMEOUT";
    case ERROR_INVALID_FUNCTION: return "ERROR_INVALID_FUNCTION";
    case ERROR_IO_DEVICE: return "ERROR_IO_DEVICE";
    case ERROR_DEVICE_NOT_CONNECTED: return "ERROR_DEVICE_NOT_CONNECTED";
    case ERROR_TIMEOUT: return "ERROR_TIMEOUT";
    default: return "";
  }
}

// Sorts by what a report can say about the cause. A sharing violation or a drive that is not ready
// counts as Other, not as a missing right or a missing device.
FailureKind KindOf(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return FailureKind::None;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT: return FailureKind::TimedOut;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return FailureKind::NoPermission;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED: return FailureKind::NoDevice;
    default: return FailureKind::Other;
  }
}

CallFailure LastWindowsFailure() {
  const DWORD code = GetLastError();  // first: anything else may change it
  CallFailure failure;
  failure.code = code;
  failure.kind = KindOf(code);
  failure.codeName = ErrorName(code);
  failure.text = WindowsErrorText(code);
  return failure;
}

// The list is the system's own: each entry has the signature that <windows.h> gives.
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments)           \
  static_assert(std::is_same<decltype(&::Name), result(WINAPI*) parameters>::value, \
                #Name " in platform/KernelCalls.def differs from <windows.h>");
#include "platform/KernelCalls.def"

// The table's calls use the default calling convention; the system's are stdcall. The
// device tree's are in a library of their own (WindowsDeviceTreeCalls.h).
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments) \
  result Call##Name parameters { return ::Name arguments; }
#define UPDATEFW_DEVICE_TREE_CALL(result, Name, member, parameters, arguments)
#include "platform/KernelCalls.def"

const Kernel kWindowsKernel = {
    "windows",
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments) Call##Name,
#define UPDATEFW_DEVICE_TREE_CALL(result, Name, member, parameters, arguments) \
  device_tree::Call##Name,
#include "platform/KernelCalls.def"
    LastWindowsFailure,
};

}  // namespace

// The table has static storage, so the reference stays valid for the whole process and UseKernel
// may keep its address.
const Kernel& DefaultKernel() { return kWindowsKernel; }

}  // namespace platform
