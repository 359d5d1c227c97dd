// The drives the tool can talk to, and how one is opened: shared by the window's
// drive list and the command-line tool, so both show the same drives and open them
// the same way.
#pragma once

#include <string>
#include <vector>

#include "platform/WinApi.h"

struct DriveEntry {
  char letter = 0;   // upper case
  UINT type = 0;     // GetDriveTypeA's code
  std::string text;  // the list entry: "E:\  [Removable]", "N:\"
};

struct DriveList {
  std::vector<DriveEntry> entries;  // ascending letters
  int preselected = -1;             // the removable drive with the highest letter, or -1
};

// The letters the list covers. A: and B: (the floppy letters) and Z: are never
// listed, even when in use.
constexpr char kFirstListedLetter = 'C';
constexpr char kLastListedLetter = 'Y';

// The drive kind's suffix of a list entry: two spaces and the kind, or nothing.
const char* DriveKindSuffix(UINT driveType);

// The letters C: to Y: in use (A:, B: and Z: are never listed), each with its type:
// one GetLogicalDrives, then one GetDriveTypeA per letter in use, in ascending order.
DriveList ListDrives();

// "\\.\X:": the volume of drive letter X, without a backslash at the end.
std::string VolumePath(char letter);

// Opens the volume of drive letter for reading and writing, shared for both, not
// overlapped. Result: the handle, or INVALID_HANDLE_VALUE.
HANDLE OpenVolume(char letter);

// The same open on a device path ("\\.\E:", or a device node on Linux).
HANDLE OpenDevicePath(const std::string& path);
