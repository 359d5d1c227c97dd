// The Win32 window layer's forms and controls: one top-level window per form, one
// child window of a standard class per control, created in Tab order.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/EventDispatch.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/win32/Win32Peer.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace ui {

HWND RequireWindow(const TWinControl& control) {
  HWND window = control.PlatformPeer().window;
  if (window == nullptr) throw Exception("Control has no window");
  return window;
}

HWND ModalOwnerWindow() {
  HWND active = GetActiveWindow();
  if (active != nullptr && active != ApplicationWindow()) return active;
  TForm* mainForm = Application->MainForm();
  HWND mainWindow = mainForm != nullptr ? mainForm->PlatformPeer().window : nullptr;
  return mainWindow != nullptr && IsWindowVisible(mainWindow) ? mainWindow : nullptr;
}

namespace {
const char kFormClassName[] = "UpdateFwForm";
}  // namespace

TForm* FormOfWindow(HWND window) {
  HWND root = window != nullptr ? GetAncestor(window, GA_ROOT) : nullptr;
  char className[sizeof kFormClassName + 1] = {};
  if (root == nullptr || GetClassNameA(root, className, sizeof className) == 0 ||
      std::string(className) != kFormClassName) {
    return nullptr;
  }
  return reinterpret_cast<TForm*>(GetWindowLongPtrA(root, GWLP_USERDATA));
}

TWinControl* ControlOfWindow(const TForm& form, HWND window) {
  if (window == nullptr) return nullptr;
  for (TComponent* component : form.Components()) {
    auto* control = dynamic_cast<TWinControl*>(component);
    if (control != nullptr && control->PlatformPeer().window == window) return control;
  }
  return nullptr;
}

namespace {

// Control IDs start away from IDOK (1) to IDCONTINUE (11), the commands the dialog
// manager and the system's boxes send for Enter and Escape.
constexpr int kFirstControlId = 100;
// Entries the dropped-down list shows before it scrolls.
constexpr int kDroppedEntries = 8;

// The layout is made at 96 pixels per inch; the screen's setting scales it.
int ScreenPixelsPerInch() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

std::string WindowText(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  const int length = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

// An edit control's lines: each ends at CR LF; a line end at the very end of the
// text adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find("\r\n", begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  return lines;
}

// Raises the event of the form's control that sent a WM_COMMAND notification: only
// when it names the control's window and its ID both, so that a command of the dialog
// manager or of another window (IDOK, IDCANCEL, no window) is never taken for it.
void ControlNotified(const TForm& form, HWND controlWindow, WORD id, WORD code) {
  TWinControl* control = ControlOfWindow(form, controlWindow);
  if (control == nullptr || GetDlgCtrlID(controlWindow) != id) return;
  if (auto* button = dynamic_cast<TButton*>(control)) {
    if (code == BN_CLICKED) DispatchEvent(button->OnClick, button);
  } else if (auto* combo = dynamic_cast<TComboBox*>(control)) {
    if (code == CBN_SELCHANGE) DispatchEvent(combo->OnChange, combo);
  }
}

// The form's window and its children are gone: their peers must not reach them.
void ForgetWindows(const TForm& form) {
  for (TComponent* component : form.Components()) {
    if (auto* control = dynamic_cast<TWinControl*>(component))
      control->PlatformPeer().window = nullptr;
  }
  Peer& peer = form.PlatformPeer();
  peer.window = nullptr;
  peer.activeControl = nullptr;
  if (peer.font != nullptr) DeleteObject(peer.font);
  peer.font = nullptr;
}

// No exception leaves this procedure: events go through DispatchEvent.
LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (form != nullptr) {
    switch (message) {
      case WM_COMMAND:
        if (lParam != 0)
          ControlNotified(*form, reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam));
        return 0;
      // The dialog messages, answered by the form itself (see Win32DialogKeys.cpp for
      // why the form is no dialog-class window under IsDialogMessage).
      case WM_NEXTDLGCTL: MoveFocusTo(window, wParam, lParam); return 0;
      case DM_GETDEFID: return DefaultButtonId(*form);
      case DM_SETDEFID:
        form->PlatformPeer().defaultButtonId = static_cast<int>(wParam);
        return TRUE;
      case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
          RememberFocus(*form);
          break;
        }
        // The system would focus the bare form; the control that had the focus gets it.
        if (HIWORD(wParam) == 0) {
          RestoreFocus(*form);
          return 0;
        }
        break;
      case WM_SETFOCUS: RestoreFocus(*form); return 0;
      case WM_DESTROY:
        if (form == Application->MainForm()) PostQuitMessage(0);
        break;
      case WM_NCDESTROY:
        ForgetWindows(*form);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
      default: break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterFormClass() {
  static bool registered = false;
  if (registered) return;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = FormWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, "MAINICON");
  if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = kFormClassName;
  if (RegisterClassExA(&windowClass) == 0) throw Exception("Cannot register the window class");
  registered = true;
}

struct ControlWindowKind {
  const char* className;
  DWORD style;
  DWORD exStyle;
  std::string text;
};

ControlWindowKind KindOf(const TWinControl& control) {
  const DWORD child = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  if (const auto* memo = dynamic_cast<const TMemo*>(&control)) {
    DWORD style = child | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
    if (memo->ScrollBars == ssVertical) style |= WS_VSCROLL;
    if (!memo->WordWrap) style |= ES_AUTOHSCROLL;
    return {"EDIT", style, WS_EX_CLIENTEDGE, ""};
  }
  if (const auto* button = dynamic_cast<const TButton*>(&control)) {
    return {"BUTTON", child | BS_PUSHBUTTON, 0, button->Caption};
  }
  if (dynamic_cast<const TComboBox*>(&control) != nullptr) {
    return {"COMBOBOX", child | WS_VSCROLL | CBS_DROPDOWNLIST, 0, ""};
  }
  throw Exception("Control of an unknown kind");
}

// A window of the given size at its designed place (Left and Top are screen positions,
// not scaled with the layout), moved as little as makes it fit the work area of the
// monitor it opens on.
ScreenRect PlaceOnScreen(int left, int top, int width, int height) {
  const ScreenRect designed{left, top, left + width, top + height};
  RECT rect{designed.left, designed.top, designed.right, designed.bottom};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoA(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &monitor)) return designed;
  const RECT& work = monitor.rcWork;
  return MovedIntoWorkArea(designed, {work.left, work.top, work.right, work.bottom});
}

// A closed drop-down list takes its height from its font; this sets it to the layout's.
void FitClosedComboHeight(HWND combo, int height) {
  RECT closed{};
  GetWindowRect(combo, &closed);
  const LRESULT field = SendMessageA(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  if (field == CB_ERR) return;
  const LRESULT fitted = field + height - (closed.bottom - closed.top);
  if (fitted > 0) SendMessageA(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), fitted);
}

void CreateControlWindow(TWinControl& control, const TForm& form, int controlId, int dpi) {
  const auto scale = [dpi](int value) { return MulDiv(value, dpi, 96); };
  int left = scale(control.Left);
  int top = scale(control.Top);
  int width = scale(control.Width);
  const int height = scale(control.Height);
  if (control.Align == alBottom) {
    left = 0;
    width = scale(form.ClientWidth);
    top = scale(form.ClientHeight) - height;
  }
  const auto* combo = dynamic_cast<const TComboBox*>(&control);
  // A drop-down list's window height includes the dropped-down part.
  const int windowHeight =
      combo != nullptr ? height + kDroppedEntries * scale(combo->ItemHeight) : height;

  const ControlWindowKind kind = KindOf(control);
  HWND window = CreateWindowExA(kind.exStyle, kind.className, kind.text.c_str(), kind.style, left,
                                top, width, windowHeight, form.PlatformPeer().window,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)),
                                GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) throw Exception("Cannot create a window");
  control.PlatformPeer().window = window;
  SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(form.PlatformPeer().font), FALSE);
  if (dynamic_cast<const TMemo*>(&control) != nullptr) {
    SendMessageA(window, EM_SETLIMITTEXT, 0, 0);  // 0: as much text as the system allows
  }
  if (dynamic_cast<const TButton*>(&control) != nullptr) ShowAsDefaultWhileFocused(window);
  if (combo != nullptr) {
    SendMessageA(window, CB_SETITEMHEIGHT, 0, scale(combo->ItemHeight));
    FitClosedComboHeight(window, height);
  }
}

}  // namespace
}  // namespace ui

TWinControl::TWinControl(TComponent* Owner)
    : TControl(Owner), peer_(std::make_unique<ui::Peer>()) {}

TWinControl::~TWinControl() = default;

void TForm::CreateHandle() {
  ui::RegisterFormClass();
  const int dpi = ui::ScreenPixelsPerInch();
  const auto scale = [dpi](int value) { return MulDiv(value, dpi, 96); };
  ui::Peer& peer = PlatformPeer();

  peer.font = CreateFontA(scale(Font.Height), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, Font.Name.c_str());
  const DWORD style = BorderStyle == bsDialog ? WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN
                                              : WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_CONTROLPARENT | (BorderStyle == bsDialog ? WS_EX_DLGMODALFRAME : 0);
  RECT frame{0, 0, scale(ClientWidth), scale(ClientHeight)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const ui::ScreenRect place =
      ui::PlaceOnScreen(Left, Top, frame.right - frame.left, frame.bottom - frame.top);
  // Owned by the application's window, which carries the task-bar entry.
  HWND window = CreateWindowExA(exStyle, ui::kFormClassName, Caption.c_str(), style, place.left,
                                place.top, place.Width(), place.Height(), ui::ApplicationWindow(),
                                nullptr, GetModuleHandleA(nullptr), this);
  if (window == nullptr) {
    if (peer.font != nullptr) DeleteObject(peer.font);
    peer.font = nullptr;
    throw Exception("Cannot create a window");
  }
  peer.window = window;

  // Tab follows the order in which the child windows were created.
  std::vector<TWinControl*> controls;
  for (TComponent* component : Components()) {
    if (auto* control = dynamic_cast<TWinControl*>(component)) controls.push_back(control);
  }
  std::stable_sort(
      controls.begin(), controls.end(),
      [](const TWinControl* a, const TWinControl* b) { return a->TabOrder < b->TabOrder; });
  int controlId = ui::kFirstControlId;
  for (TWinControl* control : controls) ui::CreateControlWindow(*control, *this, controlId++, dpi);
}

void TForm::DestroyHandle() {
  if (HWND window = PlatformPeer().window) DestroyWindow(window);
}

void TForm::Show() {
  HWND window = ui::RequireWindow(*this);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  if (HWND first = GetNextDlgTabItem(window, nullptr, FALSE)) SetFocus(first);
}

bool TForm::Visible() const {
  HWND window = PlatformPeer().window;
  return window != nullptr && IsWindowVisible(window);
}

// ---- Memo lines: the edit control's text is the one copy --------------------------------

void TMemo::TMemoStrings::Clear() { SetWindowTextA(ui::RequireWindow(memo_), ""); }

int TMemo::TMemoStrings::Add(const std::string& text) {
  HWND window = ui::RequireWindow(memo_);
  const std::string current = ui::WindowText(window);
  const bool openLine =
      !current.empty() &&
      current.compare(current.size() >= 2 ? current.size() - 2 : 0, std::string::npos, "\r\n") != 0;
  const std::string appended = (openLine ? "\r\n" : "") + text + "\r\n";
  const auto end = static_cast<WPARAM>(current.size());
  SendMessageA(window, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageA(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(appended.c_str()));
  // The operator sees each line at once, though the GUI thread goes on working.
  UpdateWindow(window);
  return Count() - 1;
}

int TMemo::TMemoStrings::Count() const {
  return static_cast<int>(ui::SplitLines(ui::WindowText(ui::RequireWindow(memo_))).size());
}

std::string TMemo::TMemoStrings::Get(int index) const {
  const std::vector<std::string> lines = ui::SplitLines(ui::WindowText(ui::RequireWindow(memo_)));
  if (index < 0 || index >= static_cast<int>(lines.size())) ListIndexError(index);
  return lines[static_cast<std::size_t>(index)];
}

// ---- List entries: the combo box control holds them -------------------------------------

void TComboBox::TComboStrings::Clear() {
  SendMessageA(ui::RequireWindow(combo_), CB_RESETCONTENT, 0, 0);
}

int TComboBox::TComboStrings::Add(const std::string& text) {
  const LRESULT index = SendMessageA(ui::RequireWindow(combo_), CB_ADDSTRING, 0,
                                     reinterpret_cast<LPARAM>(text.c_str()));
  if (index < 0) throw Exception("Out of system resources");
  return static_cast<int>(index);
}

int TComboBox::TComboStrings::Count() const {
  return static_cast<int>(SendMessageA(ui::RequireWindow(combo_), CB_GETCOUNT, 0, 0));
}

std::string TComboBox::TComboStrings::Get(int index) const {
  HWND window = ui::RequireWindow(combo_);
  const LRESULT length = SendMessageA(window, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (index < 0 || length == CB_ERR) ListIndexError(index);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const LRESULT copied = SendMessageA(window, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                      reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

int TComboBox::ItemIndex() const {
  const LRESULT index = SendMessageA(ui::RequireWindow(*this), CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

void TComboBox::SetItemIndex(int index) {
  // An index with no entry selects none: said explicitly, as not every system's list
  // clears its selection for an index past the end. No CBN_SELCHANGE is sent.
  if (index < 0 || index >= Items->Count()) index = -1;
  SendMessageA(ui::RequireWindow(*this), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
