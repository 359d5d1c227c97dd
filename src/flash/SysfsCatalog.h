// Linux: the SCSI devices sysfs shows, one row per SCSI generic node, opened through
// the node the operator names (/dev/sgN, or the block node /dev/sdX).
#pragma once

#include <memory>
#include <string>

#include "flash/DeviceCatalog.h"

// sysfsRoot and mountinfoPath are parameters so that tests can point them at a tree
// and a mount table of their own.
std::unique_ptr<DeviceCatalog> MakeSysfsCatalog(
    const std::string& sysfsRoot = "/sys",
    const std::string& mountinfoPath = "/proc/self/mountinfo");
