// The two rights a flash needs on Linux and how a user gets each.

#include "platform/linux/PermissionAdvice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>

namespace linuxsg {

namespace {

// The running program, for the setcap line: the capability belongs to the file.
std::string ProgramPath() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length; on
  // failure a placeholder path keeps the advice readable.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "/path/to/updatefw";
}

// Gives for instance "Operation not permitted (EPERM)"; an empty codeName drops the brackets.
std::string Cause(const platform::CallFailure& failure) {
  std::string cause = failure.text.empty() ? "permission denied" : failure.text;
  if (!failure.codeName.empty()) cause += " (" + failure.codeName + ")";
  return cause;
}

// The name of group gid from /etc/group (a static program has no name service), or its number.
std::string GroupName(gid_t gid) {
  std::ifstream groups("/etc/group");
  std::string line;
  while (std::getline(groups, line)) {
    // Splits name:password:gid:members at its first three colons. For "disk:x:6:" they are at 4, 6
    // and 8, so the gid is the one character at 7 and the name the first four. A missing colon
    // carries npos through to third, and the line is skipped.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    const std::size_t third = second == std::string::npos ? second : line.find(':', second + 1);
    if (third != std::string::npos &&
        line.substr(second + 1, third - second - 1) == std::to_string(gid))
      return line.substr(0, first);
  }
  return std::to_string(gid);
}

std::string ModeText(unsigned mode) {
  // The mask drops the file type bits: 0100660 gives "0660". Four octal digits at most, so the
  // buffer suffices.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

}  // namespace

NodeAccess AccessOf(const std::string& node) {
  NodeAccess access;
  struct stat status {};
  // A node that cannot be examined leaves known false, which PermissionAdvice treats as no
  // evidence against the group.
  if (stat(node.c_str(), &status) != 0) return access;
  access.known = true;
  // Both bits are needed: mode 0640 leaves only the read bit, 040 against 060, and gives false.
  access.groupMayReadWrite = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  access.group = GroupName(status.st_gid);
  access.mode = status.st_mode & 07777;
  return access;
}

// Separates two refusals: whileOpening means the node's own access was denied, otherwise the node
// was open and a command was refused. Any failure that is not NoPermission gets "", as no right
// would cure it.
std::string PermissionAdvice(const platform::CallFailure& failure, bool whileOpening,
                             const std::string& node, const std::string& sgNode,
                             const NodeAccess& access) {
  if (failure.kind != platform::FailureKind::NoPermission) return "";
  if (whileOpening) {
    const std::string cannot = "Cannot open " + node + ": " + Cause(failure) +
                               ".\nMissing right: read and write access to " + node;
    // Joining the node's group helps only if the group has both rights, so this case must come
    // before the general advice below.
    if (access.known && !access.groupMayReadWrite) {
      return cannot + ", which only its owner has (mode " + ModeText(access.mode) + ", group " +
             access.group +
             "): joining a group does not give it.\n"
             "Run updatefw as root (sudo), or have the node made readable and writable for the "
             "group disk\n"
             "(a udev rule with GROUP=\"disk\", MODE=\"0660\"), then add your user to that group:\n"
             "  sudo usermod -aG disk $USER\n"
             "and log out and in again for the new group to apply.";
    }
    // Without a known owner group the advice falls back on "disk".
    const std::string group = access.known ? access.group : "disk";
    return cannot + ", which root and the members of its group (" + group +
           ") have.\n"
           "Run updatefw as root (sudo), or add your user to the group " +
           group +
           ":\n"
           "  sudo usermod -aG " +
           group +
           " $USER\n"
           "and log out and in again for the new group to apply.";
  }
  const std::string setcap = "  sudo setcap cap_sys_rawio+ep " + ProgramPath();
  const std::string refused =
      "The kernel refused the command to " + node + ": " + Cause(failure) + ".\n";
  // The node is compared by its text, so both names must be spelt alike. An empty sgNode means the
  // generic node is unknown, and the block node advice below applies.
  if (!sgNode.empty() && node == sgNode) {
    // The sg driver checks commands only on a node opened read-only; this one was
    // opened for writing, so its filter did not refuse it.
    return refused +
           "The sg driver passes every command on a node opened for writing, as updatefw opens " +
           node +
           ": the refusal comes from elsewhere (a security module, a container's policy).\n"
           "Run updatefw as root (sudo), or give the program the capability CAP_SYS_RAWIO:\n" +
           setcap;
  }
  // With no generic node known, the text says how to find one, and the command line further down
  // shows /dev/sgN in its place.
  const std::string generic =
      sgNode.empty() ? "the device's SCSI generic node /dev/sgN (lsscsi -g; modprobe sg)"
                     : "the device's SCSI generic node " + sgNode;
  return refused + "Missing right: through a block node such as " + node +
         " the kernel passes vendor commands (opcodes 0xD0-0xDF) only to a process with the "
         "capability "
         "CAP_SYS_RAWIO, whatever the node's access.\n"
         "Through " +
         generic +
         " write access is enough (the sg driver checks commands only on a node opened "
         "read-only):\n"
         "  updatefw flash FILE --device " +
         (sgNode.empty() ? std::string("/dev/sgN") : sgNode) +
         "\nOr run updatefw as root (sudo), or give the program the capability:\n" + setcap;
}

}  // namespace linuxsg
