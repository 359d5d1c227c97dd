// Windows: the device notifications on a hidden top-level window (a message-only window
// is not sent the volumes' broadcasts), on a thread of its own that owns the window and
// waits in GetMessage: no polling. While a disk without a letter is held back, a timer on
// the window lists the catalog again when its settle time is up; none while none is held.

#include <windows.h>
// After <windows.h>.
#include <dbt.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "flash/NotifiedArrivals.h"
#include "platform/kernel/WindowsErrorText.h"

static_assert(kDeviceArrival == DBT_DEVICEARRIVAL &&
              kDeviceRemoveComplete == DBT_DEVICEREMOVECOMPLETE &&
              kDeviceTypeVolume == DBT_DEVTYP_VOLUME &&
              kDeviceTypeInterface == DBT_DEVTYP_DEVICEINTERFACE);

namespace {

// The window's one timer: the first held disk's settle time is up.
constexpr UINT_PTR kSettleTimer = 1;

// The disks' interface class, {53f56307-b6bf-11d0-94f2-00a0c91efb8b}.
constexpr GUID kDiskInterface = {
    0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};

// The system's words for the error, with its number for a search.
std::string SystemText(DWORD code) {
  return platform::WindowsErrorText(code) + " (error " + std::to_string(code) + ")";
}

class NotifiedArrivals : public DeviceArrivals {
 public:
  NotifiedArrivals(std::unique_ptr<DeviceCatalog> catalog, std::chrono::milliseconds settle)
      : catalog_(std::move(catalog)), changes_(*catalog_, settle) {}

  ~NotifiedArrivals() override {
    if (window_ != nullptr) PostMessageA(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
  }

  // Starts the window's thread; "" once it listens, else why not.
  std::string Start() {
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    thread_ = std::thread([this, &started] { Run(started); });
    std::string error = result.get();
    if (!error.empty()) {
      thread_.join();
      window_ = nullptr;
    }
    return error;
  }

  std::vector<DeviceEvent> Present() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(present_, {});
  }

  std::vector<DeviceEvent> Wait(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                      [this] { return !queued_.empty() || woken_; });
    std::vector<DeviceEvent> events = std::exchange(queued_, {});
    if (events.empty()) woken_ = false;  // this Wait is the one the Wake ended
    return events;
  }

  void Wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }

 private:
  void Run(std::promise<std::string>& started) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &NotifiedArrivals::WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kArrivalsWindowClass;
    // Registered once per process, by the first source.
    if (RegisterClassExA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      started.set_value("Windows did not register the window for device notifications: " +
                        SystemText(GetLastError()));
      return;
    }
    // Never shown: it is there for the notifications alone.
    HWND window = CreateWindowExA(0, kArrivalsWindowClass, "updatefw device arrivals",
                                  WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, this);
    if (window == nullptr) {
      started.set_value("Windows did not create the window for device notifications: " +
                        SystemText(GetLastError()));
      return;
    }
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kDiskInterface;
    notification_ = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (notification_ == nullptr) {
      const DWORD code = GetLastError();
      DestroyWindow(window);
      started.set_value("Windows did not register updatefw for the disks' arrival notifications: " +
                        SystemText(code));
      return;
    }
    {
      // Listening already: what arrives while the catalog is listed is a change after it.
      std::lock_guard<std::mutex> lock(mutex_);
      present_ = changes_.Start();
    }
    window_ = window;
    started.set_value("");
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  }

  void OnDeviceChange(HWND window, WPARAM event, LPARAM data) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr || !ChangesDevices(static_cast<unsigned>(event), header->dbch_devicetype))
      return;
    ListAgain(window);
  }

  // On the window's thread: the catalog's changes since the last listing, queued; the
  // timer set for the first disk still held, or ended when none is.
  void ListAgain(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    const CatalogChanges::Clock::time_point now = CatalogChanges::Clock::now();
    std::vector<DeviceEvent> events = changes_.Next(now);
    if (const auto due = changes_.NextDue()) {
      // Rounded up, so that the listing it starts finds the disk's time up.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
      // Setting the timer again replaces it. Should the system refuse it, the disk is
      // announced at the next notification instead.
      SetTimer(window, kSettleTimer, static_cast<UINT>(std::max<long long>(wait, 1)), nullptr);
    } else {
      KillTimer(window, kSettleTimer);
    }
    if (events.empty()) return;
    queued_.insert(queued_.end(), events.begin(), events.end());
    changed_.notify_all();
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<NotifiedArrivals*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
      case WM_DEVICECHANGE:
        if (self != nullptr) self->OnDeviceChange(window, wParam, lParam);
        return TRUE;
      case WM_TIMER:
        if (self != nullptr && wParam == kSettleTimer) self->ListAgain(window);
        return 0;
      case WM_CLOSE: DestroyWindow(window); return 0;
      case WM_DESTROY:
        if (self != nullptr && self->notification_ != nullptr) {
          UnregisterDeviceNotification(self->notification_);
          self->notification_ = nullptr;
        }
        PostQuitMessage(0);
        return 0;
      default: return DefWindowProcA(window, message, wParam, lParam);
    }
  }

  std::unique_ptr<DeviceCatalog> catalog_;
  CatalogChanges changes_;  // on the window's thread, under mutex_
  std::thread thread_;
  HWND window_ = nullptr;
  HDEVNOTIFY notification_ = nullptr;  // the window's thread's
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DeviceEvent> present_;
  std::vector<DeviceEvent> queued_;
  bool woken_ = false;
};

}  // namespace

std::unique_ptr<DeviceArrivals> OpenNotifiedArrivals(std::unique_ptr<DeviceCatalog> catalog,
                                                     std::string& error,
                                                     std::chrono::milliseconds settle) {
  auto arrivals = std::make_unique<NotifiedArrivals>(std::move(catalog), settle);
  error = arrivals->Start();
  if (!error.empty()) return nullptr;
  return arrivals;
}
