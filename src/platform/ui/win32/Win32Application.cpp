// The Win32 window layer's application object: common controls, the application's
// window, the message loop with the forms' keyboard handling, and the error box.
#include <windows.h>
#include <commctrl.h>

#include "platform/ui/win32/Win32Peer.h"
#include "platform/vcl/Forms.h"

namespace ui {

namespace {

const char kApplicationClassName[] = "UpdateFwApplication";

// The one application object's window.
HWND applicationWindow = nullptr;

HWND MainFormWindow() {
  TForm* mainForm = Application->MainForm();
  return mainForm != nullptr ? mainForm->PlatformPeer().window : nullptr;
}

// The application's window stands for the program in the task bar and in Alt+Tab, so
// its activation and its close command go to the main form.
LRESULT CALLBACK ApplicationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETFOCUS:
      if (HWND form = MainFormWindow(); form != nullptr && IsWindowVisible(form)) {
        // While a modal box or dialog is open, the main form is disabled: that one.
        HWND target = IsWindowEnabled(form) ? form : GetLastActivePopup(form);
        if (target != nullptr && target != window) SetActiveWindow(target);
      }
      return 0;
    case WM_CLOSE:
      if (HWND form = MainFormWindow()) PostMessageA(form, WM_CLOSE, 0, 0);
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

void CreateApplicationWindow(const std::string& title) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = ApplicationWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, "MAINICON");
  if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kApplicationClassName;
  if (RegisterClassExA(&windowClass) == 0) throw Exception("Cannot register the window class");
  // No size and far off every screen: a task-bar entry titled with the executable's
  // name and nothing to see (an X server under Wine would still show an empty window
  // on the screen as a pixel, and a window manager would frame it).
  constexpr int kOffScreen = -32000;
  applicationWindow =
      CreateWindowExA(0, kApplicationClassName, title.c_str(),
                      WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                      kOffScreen, kOffScreen, 0, 0, nullptr, nullptr, instance, nullptr);
  if (applicationWindow == nullptr) throw Exception("Cannot create a window");
}

}  // namespace

HWND ApplicationWindow() { return applicationWindow; }

}  // namespace ui

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
  if (ui::applicationWindow == nullptr) ui::CreateApplicationWindow(Title());
}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  if (HWND window = ui::ApplicationWindow()) ShowWindow(window, SW_SHOWNOACTIVATE);
  mainForm_->Show();
  MSG message;
  // The main form's WM_DESTROY posts WM_QUIT; GetMessage fails with -1.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (ui::HandleDialogKey(message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (HWND window = ui::ApplicationWindow()) ShowWindow(window, SW_HIDE);
}

void TApplication::ShowException(const Exception& error) {
  MessageBoxA(ui::ModalOwnerWindow(), error.Message().c_str(), Title().c_str(),
              MB_OK | MB_ICONERROR);
}
