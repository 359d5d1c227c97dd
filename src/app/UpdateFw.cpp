// The program's entry point: starts the window layer, creates the main window and
// runs it until it is closed.
#include <windows.h>

#include "app/uMain.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/SysUtils.h"

// Returns 0 on every path, also after an exception has been shown.
int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/,
                   int /*showCommand*/) {
  try {
    Application->Initialize();
    Application->CreateForm(fmMain);
    Application->Run();
  } catch (const Exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(Exception(""));
  }
  return 0;
}
