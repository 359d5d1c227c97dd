// The Win32 window layer's file chooser: the system's open-file dialog.
#include <windows.h>
#include <commdlg.h>

#include <vector>

#include "platform/ui/win32/Win32Peer.h"
#include "platform/vcl/Dialogs.h"

namespace {

// "name|pattern|name|pattern" -> the API's "name\0pattern\0name\0pattern\0\0".
std::string ApiFilter(const std::string& filter) {
  std::string apiFilter = filter;
  for (char& c : apiFilter) {
    if (c == '|') c = '\0';
  }
  apiFilter.append(2, '\0');
  return apiFilter;
}

// Room for the longest path the system can hand back.
constexpr DWORD kFileNameCapacity = 32768;

}  // namespace

std::optional<std::string> TOpenDialog::ShowPlatformDialog() const {
  const std::string filter = ApiFilter(Filter);
  std::vector<char> fileName(kFileNameCapacity, '\0');

  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = ui::ModalOwnerWindow();
  dialog.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = fileName.data();
  dialog.nMaxFile = kFileNameCapacity;
  dialog.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
  // The framework's default options: a name typed in that names no file is handed
  // back as it is, and whoever opens it reports that it cannot.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  // False for a cancel, and for a dialog that could not be shown.
  if (!GetOpenFileNameA(&dialog)) return std::nullopt;
  return std::string(fileName.data());
}
