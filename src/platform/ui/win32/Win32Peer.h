// The Win32 side of a control: its window handle (internal to the Win32 window layer).
#pragma once

#include <windows.h>

#include "platform/vcl/Controls.h"

namespace ui {

struct Peer {
  HWND window = nullptr;  // null before the window is created and once it is destroyed
  HFONT font = nullptr;   // a form's font, shared by its controls
};

// The control's window. Raises Exception when the window does not exist (yet).
HWND RequireWindow(const TWinControl& control);

// The window that the layer's modal boxes and dialogs belong to: the active window,
// else the shown main form, else none.
HWND ModalOwnerWindow();

}  // namespace ui
