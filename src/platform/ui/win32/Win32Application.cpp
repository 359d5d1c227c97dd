// The Win32 window layer's application object: common controls, the message loop
// with dialog keyboard handling, and the error box.
#include <windows.h>
#include <commctrl.h>

#include "platform/ui/win32/Win32Peer.h"
#include "platform/vcl/Forms.h"

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  mainForm_->Show();
  MSG message;
  // The main form's WM_DESTROY posts WM_QUIT; GetMessage fails with -1.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    HWND mainWindow = mainForm_ != nullptr ? mainForm_->PlatformPeer().window : nullptr;
    // Tab and Shift+Tab move between the controls, in their creation order.
    if (mainWindow != nullptr && IsDialogMessageA(mainWindow, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void TApplication::ShowException(const Exception& error) {
  MessageBoxA(ui::ModalOwnerWindow(), error.Message().c_str(), Title().c_str(), MB_OK | MB_ICONERROR);
}
