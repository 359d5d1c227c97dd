#include <chrono>
#include <thread>

#include "flash/ExclusiveUse.h"

namespace {

// The file system control codes, as the platform numbers them.
constexpr DWORD kLockVolume = 0x00090018;
constexpr DWORD kUnlockVolume = 0x0009001C;
constexpr DWORD kDismountVolume = 0x00090020;

bool VolumeRequest(HANDLE handle, DWORD code) {
  DWORD bytes = 0;
  return DeviceIoControl(handle, code, nullptr, 0, nullptr, 0, &bytes, nullptr) != 0;
}

std::string WhyItFailed() {
  const platform::CallFailure failure = platform::LastCallFailure();
  std::string why =
      failure.codeName.empty() ? "error " + std::to_string(failure.code) : failure.codeName;
  if (!failure.text.empty()) why += " " + failure.text;
  return why;
}

// While it lives, the volume stays locked: the system mounts nothing on it and no
// other program opens a file on it. The lock goes with the handle, kept open until
// the last command.
class VolumeLock : public ExclusiveUse {
 public:
  explicit VolumeLock(HANDLE handle) : handle_(handle) {}
  ~VolumeLock() override { VolumeRequest(handle_, kUnlockVolume); }

 private:
  HANDLE handle_;
};

}  // namespace

ExclusiveHold LockAndDismountVolume(HANDLE handle, const std::string& name,
                                    const LockPolicy& policy) {
  ExclusiveHold hold;
  for (int attempt = 1; !VolumeRequest(handle, kLockVolume); ++attempt) {
    if (attempt >= policy.attempts) {
      hold.refusal =
          name + " is in use by another program: its volume cannot be locked (" + WhyItFailed() +
          "); close the programs using the drive (files open on it, an Explorer window showing it) "
          "and run updatefw again, or give --no-lock for a device that cannot be locked";
      return hold;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(policy.retryMilliseconds));
  }
  auto lock = std::make_unique<VolumeLock>(handle);
  if (!VolumeRequest(handle, kDismountVolume)) {
    hold.refusal = name + " cannot be dismounted (" + WhyItFailed() +
                   "): close the programs using the drive and "
                   "run updatefw again";
    return hold;  // the lock is released here
  }
  hold.held = std::move(lock);
  return hold;
}
