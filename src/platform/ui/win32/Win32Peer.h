// The Win32 side of a control: its window handle (internal to the Win32 window layer).
#pragma once

#include <windows.h>

#include "platform/vcl/Controls.h"

class TForm;

namespace ui {

struct Peer {
  HWND window = nullptr;  // null before the window is created and once it is destroyed
  HFONT font = nullptr;   // a form's font, shared by its controls
  // A form's control that had the focus when the form last lost the activation (to
  // a dialog, a message box or another program); it gets the focus back.
  HWND activeControl = nullptr;
  // A form's default button set by DM_SETDEFID; 0 for none.
  int defaultButtonId = 0;
};

// The control's window. Raises Exception when the window does not exist (yet).
HWND RequireWindow(const TWinControl& control);

// The window that the layer's modal boxes and dialogs belong to: the active window
// (the application's window aside), else the shown main form, else none.
HWND ModalOwnerWindow();

// The application's window, which carries the task-bar entry and owns the forms;
// null before TApplication::Initialize.
HWND ApplicationWindow();

// The form of our own whose window is window or holds it; null for any other window.
TForm* FormOfWindow(HWND window);
// The form's control whose window is window; null when none is.
TWinControl* ControlOfWindow(const TForm& form, HWND window);

// ---- The form's dialog behaviour at the keyboard (Win32DialogKeys.cpp) ----

// Handles a key meant for a form's control as the framework's forms do: Tab and the
// arrow keys move the focus, Enter presses the default button, Escape closes an open
// drop-down list and nothing else. Called by the message loop for every message
// before it is translated; true when the message is done with and goes no further.
bool HandleDialogKey(const MSG& message);

// WM_NEXTDLGCTL: wParam a window when lParam is nonzero; else the next (0) or the
// previous (nonzero) control in Tab order from the focused one.
void MoveFocusTo(HWND form, WPARAM wParam, LPARAM lParam);

// DM_GETDEFID: the focused push button of the form, else the one DM_SETDEFID set, as
// MAKELRESULT(id, DC_HASDEFID); 0 when there is none.
LRESULT DefaultButtonId(const TForm& form);

// The push button draws itself as the default button while it has the focus, since
// Enter then presses it.
void ShowAsDefaultWhileFocused(HWND button);

// The form loses or gets the activation: the focused control is kept, and given the
// focus again (the first in Tab order when it is gone).
void RememberFocus(const TForm& form);
void RestoreFocus(const TForm& form);

}  // namespace ui
