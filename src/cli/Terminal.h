// The terminal standard error writes to, as the progress display needs it: whether it
// takes cursor controls at all, its size now, and how the cursor is moved. One implementation per
// platform (Terminal_linux.cpp, Terminal_win32.cpp).
#pragma once

#include <functional>

#include "cli/Updatefw.h"

namespace cli {

// Whether standard error is a terminal the display can redraw lines on: a terminal
// that takes cursor controls, or a Windows console.
bool StandardErrorTakesCursorControls();

// The size of that terminal now (a resize shows at the next call); 0 x 0 when unknown.
TerminalSize StandardErrorTerminalSize();

// How the display moves up and erases there, when the platform does it by calls of its
// own (a Windows console: not every console takes control sequences, Wine's does not);
// empty where control sequences on the stream do it.
std::function<void(int rows)> StandardErrorRowEraser();

}  // namespace cli
