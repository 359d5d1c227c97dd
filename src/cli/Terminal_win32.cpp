#include <io.h>
#include <windows.h>

#include <algorithm>

#include "cli/Terminal.h"

namespace cli {

bool StandardErrorTakesCursorControls() {
  // _isatty is true for NUL as well; only a console has a mode.
  DWORD mode = 0;
  return _isatty(2) != 0 && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

TerminalSize StandardErrorTerminalSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return {};
  // A line wraps at the buffer's width; the window shows its own number of rows.
  return {info.dwSize.X, info.srWindow.Bottom - info.srWindow.Top + 1};
}

// By the console's own calls, which every Windows console (and Wine's) carries out; the
// control sequences need Windows 10 and a mode that Wine accepts but does not honour.
std::function<void(int rows)> StandardErrorRowEraser() {
  return [](int rows) {
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    const COORD start{0, static_cast<SHORT>(std::max(0, info.dwCursorPosition.Y - rows))};
    // The rows from there to the cursor's: nothing is written below the cursor.
    const auto cells = static_cast<DWORD>((info.dwCursorPosition.Y - start.Y + 1) * info.dwSize.X);
    DWORD done = 0;
    FillConsoleOutputCharacterA(console, ' ', cells, start, &done);
    FillConsoleOutputAttribute(console, info.wAttributes, cells, start, &done);
    SetConsoleCursorPosition(console, start);
  };
}

}  // namespace cli
