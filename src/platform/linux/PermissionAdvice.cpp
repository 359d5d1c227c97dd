// The two rights a flash needs on Linux and how a user gets each.

#include "platform/linux/PermissionAdvice.h"

#include <unistd.h>

#include <climits>

namespace linuxsg {

namespace {

// The running program, for the setcap line: the capability belongs to the file.
std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "/path/to/updatefw";
}

std::string Cause(const platform::CallFailure& failure) {
  std::string cause = failure.text.empty() ? "permission denied" : failure.text;
  if (!failure.codeName.empty()) cause += " (" + failure.codeName + ")";
  return cause;
}

}  // namespace

std::string PermissionAdvice(const platform::CallFailure& failure, bool whileOpening,
                             const std::string& node, const std::string& sgNode) {
  if (failure.kind != platform::FailureKind::NoPermission) return "";
  if (whileOpening) {
    return "Cannot open " + node + ": " + Cause(failure) +
           ".\nMissing right: read and write access to " + node +
           ", which root and the members of its group (disk) have.\n"
           "Run updatefw as root (sudo), or add your user to the group disk:\n"
           "  sudo usermod -aG disk $USER\n"
           "and log out and in again for the new group to apply.";
  }
  const std::string setcap = "  sudo setcap cap_sys_rawio+ep " + ProgramPath();
  const std::string refused =
      "The kernel refused the command to " + node + ": " + Cause(failure) + ".\n";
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
