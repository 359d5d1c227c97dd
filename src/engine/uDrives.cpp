#include "engine/uDrives.h"

const char* DriveKindSuffix(UINT driveType) {
  switch (driveType) {
    case DRIVE_REMOVABLE: return "  [Removable]";
    case DRIVE_FIXED: return "  [fixed disk]";
    case DRIVE_CDROM: return "  [CD Rom]";
    default: return "";
  }
}

DriveList ListDrives() {
  DriveList list;
  const DWORD drives = GetLogicalDrives();
  for (int bit = kFirstListedLetter - 'A'; bit <= kLastListedLetter - 'A'; ++bit) {
    if ((drives & (DWORD{1} << bit)) == 0) continue;
    DriveEntry entry;
    entry.letter = static_cast<char>('A' + bit);
    const std::string rootPath = std::string(1, entry.letter) + ":\\";
    entry.type = GetDriveTypeA(rootPath.c_str());
    entry.text = rootPath + DriveKindSuffix(entry.type);
    list.entries.push_back(entry);
    if (entry.type == DRIVE_REMOVABLE) list.preselected = static_cast<int>(list.entries.size()) - 1;
  }
  return list;
}

std::string VolumePath(char letter) { return std::string("\\\\.\\") + letter + ":"; }

HANDLE OpenVolume(char letter) { return OpenDevicePath(VolumePath(letter)); }

HANDLE OpenDevicePath(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}
