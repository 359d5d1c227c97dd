// What to tell a user whose open or command the kernel refused for want of a right.
#pragma once

#include <string>

#include "platform/Kernel.h"

namespace linuxsg {

// For a failure of kind NoPermission (EACCES, EPERM), the right that is missing and
// how to get it, as a few sentences naming node; "" for any other failure.
//   whileOpening: opening needs read and write access to the node: run as root, or
//     join the group that owns it (disk) and log in again.
//   otherwise (the command was refused): the kernel passes vendor opcodes
//     (0xD0-0xDF) only to a process with CAP_SYS_RAWIO: run as root, or give the
//     program that capability with setcap.
// The caller reports it and ends with its permission exit code.
std::string PermissionAdvice(const platform::CallFailure& failure, bool whileOpening,
                             const std::string& node);

}  // namespace linuxsg
