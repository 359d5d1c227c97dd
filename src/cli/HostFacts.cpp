/*
 * Asks the operating system and the C library for the facts, with a Windows and a POSIX branch
 * chosen at compile time. A fact that cannot be read comes back as an empty name or as "not
 * elevated", never as an error.
 */
#include "cli/HostFacts.h"

#include <chrono>
#include <ctime>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "text/NumberText.h"

namespace {

std::string FormatTime(const char* format, std::time_t now) {
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[64];
  // strftime returns 0 when the result does not fit, so the text is then empty rather than cut.
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

std::string FormatNow(const char* format) { return FormatTime(format, std::time(nullptr)); }

}  // namespace

std::string HostName() {
#if defined(_WIN32)
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
#else
  // One byte less than the array is offered, so the last zero stays and ends a name that fills the
  // rest.
  char name[256] = {};
  return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
#endif
}

bool RunningElevated() {
#if defined(_WIN32)
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
      elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
#else
  return geteuid() == 0;
#endif
}

std::string LocalTimeText() { return FormatNow("%Y-%m-%d %H:%M:%S %z"); }

// The clock is read once for both parts: with two readings, 03.999 could pair the old second with
// the milliseconds of the next. Padding keeps names in time order: 7 ms gives ".007".
std::string LocalTimeStamp() {
  using namespace std::chrono;
  const system_clock::time_point now = system_clock::now();
  const auto milliseconds =
      duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return FormatTime("%Y%m%d-%H%M%S", system_clock::to_time_t(now)) + "." +
         ZeroPadded(static_cast<uint64_t>(milliseconds), 3);
}

unsigned long ProcessId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}
