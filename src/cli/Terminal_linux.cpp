#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/Terminal.h"

namespace cli {

bool StandardErrorTakesCursorControls() { return isatty(STDERR_FILENO) != 0; }

TerminalSize StandardErrorTerminalSize() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row};
}

std::function<void(int rows)> StandardErrorRowEraser() { return nullptr; }

}  // namespace cli
