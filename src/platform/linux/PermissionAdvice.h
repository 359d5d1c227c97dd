// What to tell a user whose open or command the kernel refused for want of a right.
#pragma once

#include <string>

#include "platform/Kernel.h"

namespace linuxsg {

// Who may open a node for reading and writing, from its own mode and group.
struct NodeAccess {
  bool known = false;              // the node's mode could be read
  bool groupMayReadWrite = false;  // its group has read and write access
  std::string group;               // the group's name, or its number
  unsigned mode = 0;               // its permission bits (0600, 0660)
};
NodeAccess AccessOf(const std::string& node);

// For a failure of kind NoPermission (EACCES, EPERM), the right that is missing and
// how to get it, as a few lines naming node; "" for any other failure. sgNode is the
// SCSI generic node of the same device ("" when unknown; node itself when node is it).
//   whileOpening: opening needs read and write access to the node: run as root, or
//     join the group that owns it (disk) and log in again. When access shows that the
//     group may not read and write it (0600, as devtmpfs makes nodes without udev),
//     joining the group gives nothing: the advice says so and what would.
//   otherwise (the command was refused): on a block node (/dev/sdX) the kernel passes
//     vendor opcodes (0xD0-0xDF) only to a process with CAP_SYS_RAWIO, whatever the
//     node's access; the sg driver checks commands only on a node opened read-only, so
//     on /dev/sgN, which updatefw opens for writing, write access is enough. So: use
//     sgNode, or give the program CAP_SYS_RAWIO (setcap), or run as root.
// The caller reports it and ends with its permission exit code.
std::string PermissionAdvice(const platform::CallFailure& failure, bool whileOpening,
                             const std::string& node, const std::string& sgNode = "",
                             const NodeAccess& access = {});

}  // namespace linuxsg
