// Whether a SCSI device, or any partition on it, is mounted.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/SysfsDevices.h"

namespace linuxsg {

// The mount points, in the order of mountinfo, of every mount of the device's block
// device or of one of its partitions (the folders of sysfsRoot/block/sdX that hold a
// "partition" file). A mount matches by its major:minor (field 3) against the
// numbers in sysfsRoot/block/sdX/dev and .../sdXN/dev, or by its source against the
// nodes /dev/sdX and /dev/sdXN next to device.blockNode: btrfs, for one, shows a
// number of its own in field 3. Escapes in mount points (\040 for a space) are
// decoded. A device without a block node has none.
// Throws std::runtime_error when mountinfoPath cannot be read: an unknown mount
// table is not an empty one.
std::vector<std::string> MountedPartitions(
    const ScsiDevice& device, const std::string& mountinfoPath = "/proc/self/mountinfo",
    const std::string& sysfsRoot = "/sys");

}  // namespace linuxsg
