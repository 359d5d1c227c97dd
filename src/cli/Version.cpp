#include "cli/Version.h"

// UPDATEFW_VERSION and UPDATEFW_BUILD_DATE come from the build (src/cli/CMakeLists.txt).
#if defined(_WIN32)
#define UPDATEFW_TARGET_OS "windows"
#else
#define UPDATEFW_TARGET_OS "linux"
#endif
#if defined(__x86_64__)
#define UPDATEFW_TARGET_CPU "x86_64"
#elif defined(__i386__)
#define UPDATEFW_TARGET_CPU "i686"
#elif defined(__aarch64__)
#define UPDATEFW_TARGET_CPU "aarch64"
#else
// A processor that none of the names above matches gets this label.
#define UPDATEFW_TARGET_CPU "unknown"
#endif

namespace cli {

std::string VersionNumber() { return UPDATEFW_VERSION; }

std::string VersionLine() {
  return "updatefw " UPDATEFW_VERSION " (built " UPDATEFW_BUILD_DATE ", " UPDATEFW_TARGET_OS
         " " UPDATEFW_TARGET_CPU ")";
}

}  // namespace cli
