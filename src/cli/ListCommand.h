// `updatefw list`: the devices the platform shows, with each one's answer to a
// standard INQUIRY (the only command sent), and the one the window would preselect.
#pragma once

#include "cli/Output.h"
#include "flash/DeviceCatalog.h"

namespace cli {

// Writes one row per device (a JSON object through output when it writes JSON).
// Returns 0, also when some device does not open or answer.
int RunList(DeviceCatalog& catalog, Output& output);

}  // namespace cli
