// The two rights a flash needs on Linux and how a user gets each.

#include "platform/linux/PermissionAdvice.h"

#include <unistd.h>

#include <climits>

namespace linuxsg {

namespace {

// The running program, for the setcap line: the capability belongs to the file.
std::string ProgramPath() {
  char path[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length. On failure a
  // placeholder path keeps the setcap line readable.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "/path/to/updatefw";
}

// Text "Operation not permitted" with code name EPERM gives "Operation not permitted (EPERM)".
std::string Cause(const platform::CallFailure& failure) {
  std::string cause = failure.text.empty() ? "permission denied" : failure.text;
  if (!failure.codeName.empty()) cause += " (" + failure.codeName + ")";
  return cause;
}

}  // namespace

std::string PermissionAdvice(const platform::CallFailure& failure, bool whileOpening,
                             const std::string& node) {
  if (failure.kind != platform::FailureKind::NoPermission) return "";
  // The failure's kind is the same for both rights, so only the caller's flag tells which one is
  // missing.
  if (whileOpening) {
    return "Cannot open " + node + ": " + Cause(failure) +
           ".\nMissing right: read and write access to " + node +
           ", which root and the members of its group (disk) have.\n"
           "Run updatefw as root (sudo), or add your user to the group disk:\n"
           "  sudo usermod -aG disk $USER\n"
           "and log out and in again for the new group to apply.";
  }
  // The program's path comes last so that the setcap line is a complete command. File capabilities
  // belong to that one file: a newly built or copied program needs them granted again.
  return "The kernel refused the command to " + node + ": " + Cause(failure) +
         ".\nMissing right: the capability CAP_SYS_RAWIO. The kernel passes vendor commands "
         "(opcodes 0xD0-0xDF) only to a process that has it.\n"
         "Run updatefw as root (sudo), or give the program the capability:\n"
         "  sudo setcap cap_sys_rawio+ep " +
         ProgramPath();
}

}  // namespace linuxsg
