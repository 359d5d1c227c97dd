// Ctrl+C, a closed terminal and the signals that end a process, turned into a request
// to stop between two commands: a device cut off in the middle of a firmware block is
// half-written without anyone knowing, one stopped between two commands is reported.
//
// Linux: SIGINT, SIGTERM, SIGHUP and SIGQUIT; SIGPIPE is ignored meanwhile, so that a
// terminal or a reader that is gone makes a write fail instead of ending the process.
// Windows: Ctrl+C, Ctrl+Break and the console window closing (SetConsoleCtrlHandler).
//
// What a signal handler may do is little: it counts the request in a lock-free atomic
// and, on Linux, wakes a watcher thread through a pipe; the notice runs on that thread
// (on Windows on the thread the system calls the handler on).
#pragma once

#include <functional>
#include <string>

namespace cli {

class Interruption {
 public:
  // Told of each request as it comes: count is 1 for the first, 2 for the second ...,
  // what names it ("SIGINT", "Ctrl+C", "the console window was closed").
  using Notice = std::function<void(int count, const std::string& what)>;

  // Catches the requests from now until destroyed; one Interruption at a time.
  explicit Interruption(Notice notice);
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // True once a request came while an Interruption was in place.
  static bool Requested();
  // Returns once the notice of every request delivered so far has run: a caller that
  // saw Requested() and is about to close what the notice writes to (the logs) calls
  // it first, so that the notice is not lost to a watcher that has not run yet.
  void AwaitNotices() const;
  // What a caught signal (or console event) does; what a test delivers one with.
  // Safe in a signal handler. what: the signal's number on Linux, the event on Windows.
  static void Deliver(int what);
};

// The texts of the notice: the first request, and each one after it.
std::string FirstInterruptionNotice(const std::string& what);
std::string RepeatedInterruptionNotice(const std::string& what);

}  // namespace cli
