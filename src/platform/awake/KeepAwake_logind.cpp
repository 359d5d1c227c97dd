/*
 * Asks systemd-logind over the system bus for a block inhibitor and holds it as a file descriptor
 * for the object's life. Failure at any step throws nothing: held_ stays false and note_ carries
 * the reason.
 */
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

#include "platform/awake/KeepAwake.h"

namespace platform {

KeepAwake::KeepAwake(const std::string& why) {
  sd_bus* bus = nullptr;
  int result = sd_bus_open_system(&bus);
  if (result < 0) {
    note_ = std::string(
                "the machine may sleep meanwhile: no system bus to ask systemd-logind to keep it "
                "awake (") +
            std::strerror(-result) + ")";
    return;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  result = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                              "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                              "sleep:shutdown:handle-lid-switch", "updatefw", why.c_str(), "block");
  int descriptor = -1;
  // "h" reads a descriptor out of the reply; a negative result from the call skips this, as reply
  // is then not usable.
  if (result >= 0) result = sd_bus_message_read(reply, "h", &descriptor);
  if (result >= 0) {
    // The reply owns the descriptor it carries: ours is a copy, kept until the end.
    inhibitor_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    held_ = inhibitor_ >= 0;
  }
  // The reason comes from the bus error if it has a message, else from the negative result, else
  // from the errno of the failed copy.
  if (!held_) {
    note_ =
        std::string("the machine may sleep meanwhile: systemd-logind gave no inhibitor (") +
        (error.message != nullptr ? error.message : std::strerror(result < 0 ? -result : errno)) +
        ")";
  }
  // Only after the copy, since this closes the reply's own descriptor.
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
}

KeepAwake::~KeepAwake() {
  if (inhibitor_ >= 0) close(inhibitor_);  // logind releases the inhibitor with it
}

}  // namespace platform
