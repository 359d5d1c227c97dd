// The terminal standard error writes to, as the progress display needs it: whether it
// takes cursor controls at all, and its size now. One implementation per platform
// (Terminal_linux.cpp, Terminal_win32.cpp).
#pragma once

#include "cli/Updatefw.h"

namespace cli {

// Whether standard error is a terminal that takes the display's cursor controls. On
// Windows this turns on the console's processing of them; a console that cannot do
// that is no terminal here, and gets plain lines.
bool StandardErrorTakesCursorControls();

// The size of that terminal now (a resize shows at the next call); 0 x 0 when unknown.
TerminalSize StandardErrorTerminalSize();

}  // namespace cli
