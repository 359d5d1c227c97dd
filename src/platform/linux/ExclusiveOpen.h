// Linux: a block device opened exclusively (O_EXCL). While the descriptor is open the
// kernel refuses a mount, an automount and any other exclusive opener of the device
// (a second updatefw, a partitioning tool), and the open itself fails with EBUSY when
// the device, or a partition of it, is mounted or held so already.
#pragma once

#include <string>

namespace linuxsg {

// Read-only and without waiting for a medium: closing it never makes udev probe the
// device again, as closing a descriptor opened for writing would. The descriptor, or
// -1 with errno set.
int OpenExclusively(const std::string& blockNode);

// As OpenExclusively, for tests that must not reach a real device (nullptr: the real
// one again). Set from one thread, before it is used.
using ExclusiveOpenFunction = int (*)(const char* blockNode);
void SetExclusiveOpenForTesting(ExclusiveOpenFunction function);

}  // namespace linuxsg
