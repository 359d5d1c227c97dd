/*
 * Opens block nodes through a replaceable function pointer, which starts on the real open().
 */
#include "platform/linux/ExclusiveOpen.h"

#include <fcntl.h>

namespace linuxsg {
namespace {

int RealOpenExclusively(const char* blockNode) {
  return open(blockNode, O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
}

ExclusiveOpenFunction openExclusively = RealOpenExclusively;

}  // namespace

int OpenExclusively(const std::string& blockNode) { return openExclusively(blockNode.c_str()); }

void SetExclusiveOpenForTesting(ExclusiveOpenFunction function) {
  // nullptr must become the real function here, because OpenExclusively calls the pointer without
  // checking it.
  openExclusively = function != nullptr ? function : RealOpenExclusively;
}

}  // namespace linuxsg
