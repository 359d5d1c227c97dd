// The owner of one open device handle: it closes the handle when it goes, so no path
// out of the checks or the sending leaves a device open. Moved, never copied: one
// device, one owner. (The window keeps its own hDevice by its own rules.)
#pragma once

#include "platform/WinApi.h"

class DeviceHandle {
 public:
  DeviceHandle() = default;
  explicit DeviceHandle(HANDLE handle) : handle_(handle) {}
  ~DeviceHandle() { Close(); }

  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;
  DeviceHandle(DeviceHandle&& other) noexcept : handle_(other.Release()) {}
  DeviceHandle& operator=(DeviceHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.Release();
    }
    return *this;
  }

  // The handle to pass to the commands; INVALID_HANDLE_VALUE when none is open.
  HANDLE Get() const { return handle_; }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

  // Closes the handle now (once); afterwards none is open.
  void Close() {
    if (IsOpen()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

  // Gives the handle up without closing it; the caller owns it then.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};
