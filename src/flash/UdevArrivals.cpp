// The udev monitor as DeviceArrivals: poll() on the monitor's socket and on a pipe of
// its own that Wake writes to.

#include "flash/UdevArrivals.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/linux/SysfsDevices.h"

namespace fs = std::filesystem;

namespace {

bool IsSgName(const std::string& name) {
  if (name.size() < 3 || name.compare(0, 2, "sg") != 0) return false;
  for (std::size_t i = 2; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::string Text(const char* text) { return text != nullptr ? text : ""; }

class UdevArrivals : public DeviceArrivals {
 public:
  UdevArrivals(udev* context, udev_monitor* monitor, int wakeRead, int wakeWrite,
               std::string sysfsRoot)
      : udev_(context),
        monitor_(monitor),
        wakeRead_(wakeRead),
        wakeWrite_(wakeWrite),
        sysfsRoot_(std::move(sysfsRoot)) {}
  ~UdevArrivals() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
    close(wakeRead_);
    close(wakeWrite_);
  }

  std::vector<DeviceEvent> Present() override {
    // The monitor listens already: a device arriving now is announced by it too, and
    // the filter drops the second announcement.
    std::vector<DeviceEvent> present;
    for (const linuxsg::ScsiDevice& device : linuxsg::DiscoverScsiDevices(sysfsRoot_)) {
      if (!device.sgNode.empty())
        present.push_back(DeviceEvent{DeviceEvent::Kind::Arrived, device.sgNode});
    }
    filter_.Seed(present);
    return present;
  }

  std::vector<DeviceEvent> Wait(int timeoutMs) override {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::vector<DeviceEvent> events;
    for (;;) {
      // The events already received come out without waiting.
      while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        Uevent uevent;
        uevent.action = Text(udev_device_get_action(device));
        uevent.subsystem = Text(udev_device_get_subsystem(device));
        uevent.devtype = Text(udev_device_get_devtype(device));
        uevent.sysname = Text(udev_device_get_sysname(device));
        uevent.syspath = Text(udev_device_get_syspath(device));
        udev_device_unref(device);
        if (const std::optional<DeviceEvent> event = StationEventOf(uevent)) {
          if (filter_.Admit(*event)) events.push_back(*event);
        }
      }
      if (!events.empty()) return events;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return events;
      pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      const int ready = poll(fds, 2, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) return events;
      if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
        char drained[64];
        while (read(wakeRead_, drained, sizeof drained) > 0) {
        }
        return events;
      }
    }
  }

  void Wake() override {
    const char byte = 1;
    // A full pipe already holds a wake-up: nothing is lost when this write fails.
    [[maybe_unused]] const ssize_t written = write(wakeWrite_, &byte, 1);
  }

 private:
  udev* udev_;
  udev_monitor* monitor_;
  int wakeRead_;
  int wakeWrite_;
  std::string sysfsRoot_;
  PresenceFilter filter_;
};

}  // namespace

std::string SgNodeOfBlockDevice(const std::string& blockSyspath) {
  // .../6:0:0:0/block/sdb: the SCSI device is two levels up.
  const fs::path scsiDevice = fs::path(blockSyspath).parent_path().parent_path();
  std::error_code error;
  for (fs::directory_iterator it(scsiDevice / "scsi_generic", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsSgName(name)) return "/dev/" + name;
  }
  return "";
}

std::optional<DeviceEvent> StationEventOf(const Uevent& uevent) {
  if (uevent.action == "add" && uevent.subsystem == "block" && uevent.devtype == "disk") {
    const std::string sg = SgNodeOfBlockDevice(uevent.syspath);
    if (!sg.empty()) return DeviceEvent{DeviceEvent::Kind::Arrived, sg};
  }
  if (uevent.action == "remove" && uevent.subsystem == "scsi_generic" && IsSgName(uevent.sysname))
    return DeviceEvent{DeviceEvent::Kind::Removed, "/dev/" + uevent.sysname};
  return std::nullopt;
}

void PresenceFilter::Seed(const std::vector<DeviceEvent>& present) {
  for (const DeviceEvent& event : present) present_.insert(event.name);
}

bool PresenceFilter::Admit(const DeviceEvent& event) {
  if (event.kind == DeviceEvent::Kind::Arrived) return present_.insert(event.name).second;
  return present_.erase(event.name) > 0;
}

const char* ArrivalSource(const std::string& udevRunDir) {
  // libudev makes the same test: without the daemon, a monitor of "udev" receives nothing.
  std::error_code error;
  return fs::exists(fs::path(udevRunDir) / "control", error) ? "udev" : "kernel";
}

std::unique_ptr<DeviceArrivals> OpenUdevArrivals(const std::string& sysfsRoot, std::string& error,
                                                 const std::string& udevRunDir) {
  udev* context = udev_new();
  if (context == nullptr) {
    error = "udev cannot be reached (udev_new failed)";
    return nullptr;
  }
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, ArrivalSource(udevRunDir));
  const bool listening =
      monitor != nullptr &&
      udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", "disk") >= 0 &&
      udev_monitor_filter_add_match_subsystem_devtype(monitor, "scsi_generic", nullptr) >= 0 &&
      udev_monitor_enable_receiving(monitor) >= 0;
  int pipeEnds[2] = {-1, -1};
  if (!listening || pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("udev's announcements cannot be listened to: ") +
            (listening ? std::strerror(errno) : "the udev monitor did not start");
    if (monitor != nullptr) udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  // The monitor's socket is non-blocking: receive returns null once it is drained.
  return std::make_unique<UdevArrivals>(context, monitor, pipeEnds[0], pipeEnds[1], sysfsRoot);
}
