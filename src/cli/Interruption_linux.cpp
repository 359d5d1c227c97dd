#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cli/Interruption.h"

namespace cli {
namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr char kStopWatching = 'q';

// The state a signal handler reaches: lock-free atomics and a pipe's descriptor. The
// pipe is made once and kept for the process: a handler still running on another
// thread as the Interruption ends never writes to a descriptor that was closed (and
// perhaps reused by a device or a log).
std::atomic<int> requests{0};
std::atomic<bool> active{false};
int wakeRead = -1;
int wakeWrite = -1;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free counter");
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler needs a lock-free flag");

// The requests whose notice has run, for AwaitNotices; only the watcher counts them.
std::mutex toldMutex;
std::condition_variable toldChanged;
int told = 0;

struct Installed {
  struct sigaction before[sizeof kCaught / sizeof kCaught[0]];
  struct sigaction pipeBefore;
  std::thread watcher;
};
Installed installed;

extern "C" void OnSignal(int signal) { Interruption::Deliver(signal); }

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
  }
  return "signal " + std::to_string(signal);
}

// Wakes for each request and tells of it, outside the signal handler.
void Watch(int pipe, Interruption::Notice notice) {
  for (int count = 0;;) {
    unsigned char signal = 0;
    const ssize_t got = read(pipe, &signal, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || signal == static_cast<unsigned char>(kStopWatching)) return;
    if (notice) notice(++count, SignalName(signal));
    {
      std::lock_guard<std::mutex> lock(toldMutex);
      told = count;
    }
    toldChanged.notify_all();
  }
}

}  // namespace

Interruption::Interruption(Notice notice) {
  requests = 0;
  {
    std::lock_guard<std::mutex> lock(toldMutex);
    told = 0;
  }
  static std::once_flag made;
  std::call_once(made, [] {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    wakeRead = ends[0];
    wakeWrite = ends[1];
  });
  if (wakeRead >= 0) installed.watcher = std::thread(Watch, wakeRead, std::move(notice));
  active = true;

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a write or a read in progress goes on
  for (std::size_t i = 0; i < sizeof kCaught / sizeof kCaught[0]; ++i)
    sigaction(kCaught[i], &action, &installed.before[i]);
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &installed.pipeBefore);
}

Interruption::~Interruption() {
  for (std::size_t i = 0; i < sizeof kCaught / sizeof kCaught[0]; ++i)
    sigaction(kCaught[i], &installed.before[i], nullptr);
  sigaction(SIGPIPE, &installed.pipeBefore, nullptr);
  active = false;
  if (installed.watcher.joinable()) {
    const char stop = kStopWatching;
    while (write(wakeWrite, &stop, 1) < 0 && errno == EINTR) {
    }
    installed.watcher.join();
  }
}

bool Interruption::Requested() { return requests.load() > 0; }

void Interruption::AwaitNotices() const {
  if (!installed.watcher.joinable()) return;  // no watcher: no notice to wait for
  std::unique_lock<std::mutex> lock(toldMutex);
  toldChanged.wait(lock, [] { return told >= requests.load(); });
}

void Interruption::Deliver(int what) {
  const int saved = errno;  // a signal handler leaves errno as it found it
  if (active) {
    requests.fetch_add(1);
    const unsigned char signal = static_cast<unsigned char>(what);
    ssize_t written;
    do written = write(wakeWrite, &signal, 1);
    while (written < 0 && errno == EINTR);
  }
  errno = saved;
}

}  // namespace cli
