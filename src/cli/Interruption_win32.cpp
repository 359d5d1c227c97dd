#include <windows.h>

#include <atomic>
#include <mutex>

#include "cli/Interruption.h"

namespace cli {
namespace {

// The system calls the handler on a thread of its own, once per event.
std::atomic<int> requests{0};
std::mutex noticeMutex;
Interruption::Notice activeNotice;  // set while an Interruption is in place
bool active = false;
// Set when the Interruption ends: a closing console waits for it, since the system
// ends the process as soon as the handler returns (or its few seconds are up).
HANDLE finished = nullptr;

std::string EventName(int event) {
  switch (event) {
    case CTRL_C_EVENT: return "Ctrl+C";
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    case CTRL_CLOSE_EVENT: return "the console window was closed";
    case CTRL_LOGOFF_EVENT: return "the user logs off";
    case CTRL_SHUTDOWN_EVENT: return "the system shuts down";
  }
  return "console event " + std::to_string(event);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  Interruption::Deliver(static_cast<int>(event));
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The console goes away: hold it until the commands in flight are finished.
  HANDLE wait = nullptr;
  {
    std::lock_guard<std::mutex> lock(noticeMutex);
    wait = active ? finished : nullptr;
  }
  if (wait != nullptr) WaitForSingleObject(wait, INFINITE);
  return TRUE;
}

}  // namespace

Interruption::Interruption(Notice notice) {
  requests = 0;
  {
    std::lock_guard<std::mutex> lock(noticeMutex);
    activeNotice = std::move(notice);
    active = true;
    if (finished == nullptr) finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (finished != nullptr) ResetEvent(finished);
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

Interruption::~Interruption() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  std::lock_guard<std::mutex> lock(noticeMutex);
  active = false;
  activeNotice = nullptr;
  if (finished != nullptr) SetEvent(finished);
}

bool Interruption::Requested() { return requests.load() > 0; }

// A notice runs under the mutex, on the system's thread, right after its request is
// counted: holding the mutex once waits for the one in progress.
void Interruption::AwaitNotices() const { std::lock_guard<std::mutex> lock(noticeMutex); }

void Interruption::Deliver(int what) {
  std::lock_guard<std::mutex> lock(noticeMutex);
  if (!active) return;
  const int count = ++requests;
  if (activeNotice) activeNotice(count, EventName(what));
}

}  // namespace cli
