#include <windows.h>

#include "platform/awake/KeepAwake.h"

namespace platform {

// The state belongs to the calling thread, which must be the one that ends it: the
// thread that waits for the whole update.
KeepAwake::KeepAwake(const std::string& /*why*/) {
  held_ = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
  if (!held_)
    note_ = "the machine may sleep meanwhile: Windows did not take the request to stay awake";
}

KeepAwake::~KeepAwake() {
  if (held_) SetThreadExecutionState(ES_CONTINUOUS);
}

}  // namespace platform
