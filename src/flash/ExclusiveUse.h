// Keeping the system and other programs off a device while it is flashed: a mount, an
// automount, a file manager or a second updatefw writing to it in the middle of the
// download could leave it half-written. What is held is released when the hold is
// destroyed, before the device's handle is closed.
#pragma once

#include <memory>
#include <string>

#include "platform/WinApi.h"

class ExclusiveUse {
 public:
  virtual ~ExclusiveUse() = default;  // releases what is held
};

struct ExclusiveHold {
  std::unique_ptr<ExclusiveUse> held;  // null when nothing is held
  std::string refusal;                 // why the device cannot be had: it is refused, nothing sent
};

// How hard a lock is tried: a program closing its files may need a moment.
struct LockPolicy {
  int attempts = 6;
  unsigned retryMilliseconds = 500;  // between two attempts
};

// Windows: locks the volume of handle (FSCTL_LOCK_VOLUME, tried as policy says) and
// dismounts it (FSCTL_DISMOUNT_VOLUME); the hold unlocks it. name: the drive, "E:".
ExclusiveHold LockAndDismountVolume(HANDLE handle, const std::string& name,
                                    const LockPolicy& policy);
