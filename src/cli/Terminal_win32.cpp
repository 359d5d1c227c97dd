#include <io.h>
#include <windows.h>

#include "cli/Terminal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace cli {

bool StandardErrorTakesCursorControls() {
  // _isatty is true for NUL as well; only a console has a mode.
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (_isatty(2) == 0 || !GetConsoleMode(console, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  // Before Windows 10 the console refuses the mode: it would print the controls.
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

TerminalSize StandardErrorTerminalSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return {};
  // A line wraps at the buffer's width; the window shows its own number of rows.
  return {info.dwSize.X, info.srWindow.Bottom - info.srWindow.Top + 1};
}

}  // namespace cli
