// updatefw watch FILE --expect VENDOR:PRODUCT[:REV]: a flashing station. It loads FILE
// once, then flashes each device that is plugged in and matches, one worker per
// plugging, each through what `flash` does for a device (the checks, the lock, the
// identity, the sequence, the return check, the interruption), with a board of its
// ports, a log per device and plugging, and a CSV row per device.
#pragma once

#include <string>

#include "cli/FlashCommand.h"
#include "cli/Updatefw.h"
#include "flash/DeviceArrivals.h"
#include "flash/DeviceCatalog.h"

namespace cli {

struct WatchRequest {
  // What each device gets, as flash takes it: file, expect, yes, json, logDir, report,
  // returnTimeout, expectRevision, toolVersion.
  FlashRequest flash;
  int count = 0;        // end after this many devices were sent to; 0: no limit
  int idleSeconds = 0;  // end after this long with no device in flight or arriving; 0: never
};

// Runs the station on catalog's devices as arrivals announces them, until Ctrl+C (or
// a signal), --count or --idle-exit; returns the exit code.
int RunWatch(const WatchRequest& request, DeviceCatalog& catalog, DeviceArrivals& arrivals,
             CliStreams& io);

}  // namespace cli
