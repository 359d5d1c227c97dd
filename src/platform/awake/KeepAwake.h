// Keeps the machine from sleeping or shutting down on its own while it lives: a
// firmware download cut off by a suspend is half-written. Windows: the thread's
// execution state (ES_SYSTEM_REQUIRED, cleared at the end). Linux: a systemd-logind
// block inhibitor for sleep, shutdown and the lid switch, released at the end. Where
// the platform cannot keep it awake (no logind: a container, a minimal system) it goes
// on without, and Note() says so once, for the log: it is no error.
#pragma once

#include <string>

namespace platform {

class KeepAwake {
 public:
  // why: what the inhibitor is for, as `systemd-inhibit --list` shows it.
  explicit KeepAwake(
      const std::string& why =
          "updating a device's firmware: a download cut off midway leaves it half-written");
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  bool Held() const { return held_; }
  // "" when held; otherwise why the machine may sleep meanwhile.
  const std::string& Note() const { return note_; }

 private:
  bool held_ = false;
  int inhibitor_ = -1;  // Linux: the descriptor logind holds the inhibitor by
  std::string note_;
};

}  // namespace platform
