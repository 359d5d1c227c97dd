// Windows only: a Windows error code in the system's words, as FormatMessage gives them,
// without the line end and the full stop it ends with.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

inline std::string WindowsErrorText(DWORD code) {
  char text[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string result(text, length);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.'))
    result.pop_back();
  return result;
}

}  // namespace platform
