// The main window: the drive list, the button that starts an update, and the log.
#pragma once

#include "platform/WinApi.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TfmMain : public TForm {
 public:  // the components and event handlers of the layout
  TMemo* Memo1 = nullptr;
  TButton* btnRun = nullptr;
  TOpenDialog* OpenDialog3 = nullptr;
  TComboBox* cbDisk = nullptr;
  // Asks for a HEX file and runs one update of it on the open device.
  void btnRunClick(TObject* Sender);
  // Closes the open device, then opens the drive of the selected entry, if any.
  void cbDiskChange(TObject* Sender);
  // Fills the drive list (opening the preselected drive) and points the file chooser
  // at the executable's folder.
  void FormCreate(TObject* Sender);

 private:
  // The open device; INVALID_HANDLE_VALUE when none is open.
  HANDLE hDevice = INVALID_HANDLE_VALUE;
  // Lists the drives C: to Y:, preselects the removable one with the highest letter
  // and opens it.
  void FillDiskList();

 public:
  explicit TfmMain(TComponent* Owner);
};

// The one main window, set by Application->CreateForm.
extern TfmMain* fmMain;
