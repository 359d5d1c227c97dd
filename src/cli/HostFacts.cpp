/*
 * Asks the operating system for the computer's name, the process's rights and the local time, with
 * one branch for Windows and one for other systems. A name or right that cannot be read comes back
 * as an empty string or false, not as an error.
 */
#include "cli/HostFacts.h"

#include <ctime>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::string FormatNow(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[64];
  // strftime returns 0 when the text does not fit, so using its length gives an empty string
  // instead of undefined buffer contents.
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace

std::string HostName() {
#if defined(_WIN32)
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
#else
  char name[256] = {};
  // One byte is held back so the zeroed array stays terminated even if a long name is cut.
  return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
#endif
}

bool RunningElevated() {
#if defined(_WIN32)
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                        elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
#else
  return geteuid() == 0;
#endif
}

std::string LocalTimeText() { return FormatNow("%Y-%m-%d %H:%M:%S %z"); }

std::string LocalTimeStamp() { return FormatNow("%Y%m%d-%H%M%S"); }
