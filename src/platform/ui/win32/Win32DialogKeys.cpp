// The form's dialog behaviour at the keyboard, done by the form itself rather than by
// IsDialogMessage: under IsDialogMessage a multi-line edit turns Escape into a WM_CLOSE
// of its parent (closing the program), and the dialog manager turns Escape and Enter
// into IDCANCEL and IDOK commands. Nor is the form a dialog-class window: DefDlgProc
// would make the close box's WM_CLOSE an IDCANCEL and still leave the edit's Escape.
// Here every key has the one effect the framework's forms give it, on Windows and Wine
// alike. The form answers the dialog messages (WM_NEXTDLGCTL, DM_GETDEFID,
// DM_SETDEFID) itself, and the keys below go through them.
#include <windows.h>
#include <commctrl.h>

#include "platform/ui/win32/Win32Peer.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace ui {

namespace {

bool KeyIsDown(int key) { return GetKeyState(key) < 0; }

bool ListIsDropped(const TWinControl* control, HWND window) {
  return dynamic_cast<const TComboBox*>(control) != nullptr &&
         SendMessageA(window, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

// A keyboard user moves the focus: controls draw their focus rectangles from now on.
void ShowFocusCues(HWND form) {
  SendMessageA(form, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

void MoveFocusInTabOrder(HWND form, bool previous) {
  ShowFocusCues(form);
  SendMessageA(form, WM_NEXTDLGCTL, previous ? 1 : 0, 0);
}

// As the dialog manager does: the button's notification, sent by the form.
void PressDefaultButton(HWND form) {
  const LRESULT answer = SendMessageA(form, DM_GETDEFID, 0, 0);
  if (HIWORD(answer) != DC_HASDEFID) return;
  const int id = LOWORD(answer);
  HWND button = GetDlgItem(form, id);
  if (button == nullptr || !IsWindowEnabled(button)) return;
  SendMessageA(form, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

HWND FocusedChild(HWND form) {
  HWND focus = GetFocus();
  return focus != nullptr && IsChild(form, focus) ? focus : nullptr;
}

LRESULT CALLBACK DefaultWhileFocusedProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR /*id*/, DWORD_PTR /*data*/) {
  switch (message) {
    case WM_SETFOCUS: SendMessageA(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE); break;
    case WM_KILLFOCUS: SendMessageA(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE); break;
    case WM_NCDESTROY: RemoveWindowSubclass(button, DefaultWhileFocusedProc, 0); break;
    default: break;
  }
  return DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace

void ShowAsDefaultWhileFocused(HWND button) {
  SetWindowSubclass(button, DefaultWhileFocusedProc, 0, 0);
}

bool HandleDialogKey(const MSG& message) {
  if (message.message != WM_KEYDOWN) return false;
  const TForm* form = FormOfWindow(message.hwnd);
  if (form == nullptr) return false;
  HWND formWindow = form->PlatformPeer().window;
  const TWinControl* control = ControlOfWindow(*form, message.hwnd);
  // Asked without the message, so that no control switches to its dialog-box ways.
  const LRESULT wants =
      control != nullptr ? SendMessageA(message.hwnd, WM_GETDLGCODE, message.wParam, 0) : 0;

  switch (message.wParam) {
    case VK_TAB:
      // Ctrl+Tab stays with the control (a tab character in the log).
      if (KeyIsDown(VK_CONTROL) || (wants & DLGC_WANTTAB) != 0) return false;
      MoveFocusInTabOrder(formWindow, KeyIsDown(VK_SHIFT));
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      if ((wants & DLGC_WANTARROWS) != 0) return false;
      MoveFocusInTabOrder(formWindow, message.wParam == VK_LEFT || message.wParam == VK_UP);
      return true;
    case VK_ESCAPE:
      // The form has no cancel button: an open list closes, nothing else happens.
      return !ListIsDropped(control, message.hwnd);
    case VK_RETURN:
      // An open list takes the entry; the log takes a line break.
      if (ListIsDropped(control, message.hwnd) || (wants & DLGC_WANTALLKEYS) != 0) return false;
      PressDefaultButton(formWindow);
      return true;
    default: return false;
  }
}

void MoveFocusTo(HWND form, WPARAM wParam, LPARAM lParam) {
  HWND target = LOWORD(lParam) != 0
                    ? reinterpret_cast<HWND>(wParam)
                    : GetNextDlgTabItem(form, FocusedChild(form), wParam != 0 ? TRUE : FALSE);
  if (target != nullptr && IsChild(form, target)) SetFocus(target);
}

LRESULT DefaultButtonId(const TForm& form) {
  HWND focus = FocusedChild(form.PlatformPeer().window);
  int id = 0;
  if (dynamic_cast<const TButton*>(ControlOfWindow(form, focus)) != nullptr) {
    id = GetDlgCtrlID(focus);
  } else {
    id = form.PlatformPeer().defaultButtonId;
  }
  return id != 0 ? MAKELRESULT(id, DC_HASDEFID) : 0;
}

void RememberFocus(const TForm& form) {
  if (HWND focus = FocusedChild(form.PlatformPeer().window))
    form.PlatformPeer().activeControl = focus;
}

void RestoreFocus(const TForm& form) {
  HWND window = form.PlatformPeer().window;
  HWND target = form.PlatformPeer().activeControl;
  if (target == nullptr || !IsChild(window, target) || !IsWindowVisible(target) ||
      !IsWindowEnabled(target)) {
    target = GetNextDlgTabItem(window, nullptr, FALSE);
  }
  if (target != nullptr) SetFocus(target);
}

}  // namespace ui
