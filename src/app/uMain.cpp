#include "app/uMain.h"

#include <string>

#include "engine/uDrives.h"
#include "engine/uUpdate.h"
#if defined(_WIN32)
#include "platform/awake/KeepAwake.h"
#endif

TfmMain* fmMain = nullptr;

namespace {

// The window's layout at 96 pixels per inch; the window layer scales it to the screen.
void LoadMainLayout(TfmMain& form) {
  form.SetBounds(468, 303, 0, 0);
  form.ClientWidth = 558;
  form.ClientHeight = 483;
  form.BorderStyle = bsDialog;
  form.Caption = "Update Fw Program";
  form.Font.Name = "Arial";
  form.Font.Height = -13;
  form.OnCreate = TNotifyEvent(&form, &TfmMain::FormCreate);

  form.Memo1 = new TMemo(&form);  // every component is owned, and deleted, by the form
  form.Memo1->SetBounds(0, 61, 558, 422);
  form.Memo1->Align = alBottom;
  form.Memo1->ScrollBars = ssVertical;
  form.Memo1->TabOrder = 0;

  form.btnRun = new TButton(&form);
  form.btnRun->SetBounds(160, 16, 369, 25);
  form.btnRun->Caption = "Update Firmware Code";
  form.btnRun->TabOrder = 1;
  form.btnRun->OnClick = TNotifyEvent(&form, &TfmMain::btnRunClick);

  form.cbDisk = new TComboBox(&form);
  form.cbDisk->SetBounds(8, 18, 129, 24);
  form.cbDisk->Style = csDropDownList;
  form.cbDisk->ItemHeight = 16;
  form.cbDisk->TabOrder = 2;
  form.cbDisk->OnChange = TNotifyEvent(&form, &TfmMain::cbDiskChange);

  form.OpenDialog3 = new TOpenDialog(&form);
  form.OpenDialog3->Filter = "Hex file(*.hex)|*.hex";
}

}  // namespace

TfmMain::TfmMain(TComponent* Owner) : TForm(Owner, [this] { LoadMainLayout(*this); }) {}

void TfmMain::FormCreate(TObject* /*Sender*/) {
  FillDiskList();
  OpenDialog3->InitialDir = ExtractFilePath(Application->ExeName());
}

void TfmMain::FillDiskList() {
  // C: to Y: with their kinds; A:, B: and Z: are never listed.
  const DriveList drives = ListDrives();
  hDevice = INVALID_HANDLE_VALUE;  // nothing to close: no device has been opened yet
  for (const DriveEntry& entry : drives.entries) cbDisk->Items->Add(entry.text);
  // The list started empty, so the entry's index is its position in drives.
  cbDisk->SetItemIndex(drives.preselected);
  // Selecting raises no OnChange: this call opens the preselected drive.
  cbDiskChange(nullptr);
}

void TfmMain::cbDiskChange(TObject* /*Sender*/) {
  if (hDevice != INVALID_HANDLE_VALUE) CloseHandle(hDevice);
  hDevice = INVALID_HANDLE_VALUE;  // the previous device is given up, whatever follows

  const std::string entry = cbDisk->Text();
  if (entry.empty()) return;
  hDevice = OpenVolume(entry[0]);
  if (hDevice == INVALID_HANDLE_VALUE) {
    // Stored before the box: the box has no owner, so the window stays usable under it.
    MessageBoxA(nullptr, "Can not connect device.", Caption.c_str(), MB_OK);
  }
}

void TfmMain::btnRunClick(TObject* /*Sender*/) {
#if defined(_WIN32)
  // Windows neither sleeps nor shuts down on its own during the update; nothing else
  // of the window changes.
  ChooseFileAndRunUpdate<platform::KeepAwake>(*OpenDialog3, hDevice, *Memo1->Lines);
#else
  ChooseFileAndRunUpdate(*OpenDialog3, hDevice, *Memo1->Lines);
#endif
}
