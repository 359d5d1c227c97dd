#include "app/uMain.h"

#include <string>

#include "app/uUpdate.h"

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

// The list entry's suffix for a drive type: two spaces and the kind, or nothing.
const char* DriveKindSuffix(UINT driveType) {
  switch (driveType) {
    case DRIVE_REMOVABLE:
      return "  [Removable]";
    case DRIVE_FIXED:
      return "  [fixed disk]";
    case DRIVE_CDROM:
      return "  [CD Rom]";
    default:
      return "";
  }
}

}  // namespace

TfmMain::TfmMain(TComponent* Owner) : TForm(Owner, [this] { LoadMainLayout(*this); }) {}

void TfmMain::FormCreate(TObject* /*Sender*/) {
  FillDiskList();
  OpenDialog3->InitialDir = ExtractFilePath(Application->ExeName());
}

void TfmMain::FillDiskList() {
  const DWORD drives = GetLogicalDrives();
  hDevice = INVALID_HANDLE_VALUE;  // nothing to close: no device has been opened yet
  int lastRemovable = -1;
  // C: to Y:; A:, B: and Z: are never listed.
  for (int bit = 2; bit <= 24; ++bit) {
    if ((drives & (DWORD{1} << bit)) == 0) continue;
    const std::string rootPath = std::string(1, static_cast<char>('A' + bit)) + ":\\";
    const UINT driveType = GetDriveTypeA(rootPath.c_str());
    cbDisk->Items->Add(rootPath + DriveKindSuffix(driveType));
    if (driveType == DRIVE_REMOVABLE) lastRemovable = cbDisk->Items->Count() - 1;
  }
  cbDisk->SetItemIndex(lastRemovable);
  // Selecting raises no OnChange: this call opens the preselected drive.
  cbDiskChange(nullptr);
}

void TfmMain::cbDiskChange(TObject* /*Sender*/) {
  if (hDevice != INVALID_HANDLE_VALUE) CloseHandle(hDevice);
  hDevice = INVALID_HANDLE_VALUE;  // the previous device is given up, whatever follows

  const std::string entry = cbDisk->Text();
  if (entry.empty()) return;
  const std::string devicePath = std::string("\\\\.\\") + entry[0] + ":";
  hDevice = CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
  if (hDevice == INVALID_HANDLE_VALUE) {
    // Stored before the box: the box has no owner, so the window stays usable under it.
    MessageBoxA(nullptr, "Can not connect device.", Caption.c_str(), MB_OK);
  }
}

void TfmMain::btnRunClick(TObject* /*Sender*/) {
  ChooseFileAndRunUpdate(*OpenDialog3, hDevice, *Memo1->Lines);
}
