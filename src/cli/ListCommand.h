// `updatefw list`: the devices the platform shows, with each one's answer to a
// standard INQUIRY (the only command sent), and the one the window would preselect.
#pragma once

#include <iosfwd>

#include "flash/DeviceCatalog.h"

namespace cli {

// Writes one row per device. Returns 0, also when some device does not open or answer.
int RunList(DeviceCatalog& catalog, bool json, std::ostream& out);

}  // namespace cli
