// What `updatefw --version` says: "updatefw 1.0.0 (built 2026-12-18, windows i686)".
#pragma once

#include <string>

namespace cli {

std::string VersionLine();

// "1.0.0"
std::string VersionNumber();

}  // namespace cli
