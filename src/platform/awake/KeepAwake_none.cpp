/*
 * Holds nothing: held_ keeps its default false, and note_ is set from the start.
 */
#include "platform/awake/KeepAwake.h"

namespace platform {

KeepAwake::KeepAwake(const std::string& /*why*/)
    : note_(
          "the machine may sleep meanwhile: this build has no way to keep it awake (built without "
          "libsystemd)") {}

KeepAwake::~KeepAwake() = default;

}  // namespace platform
