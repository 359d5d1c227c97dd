// Win32 files for the framework layer. This is the real kernel, never the simulated
// machine: <windows.h> directly, not platform/WinApi.h.
#include "platform/rtl/FileSystem.h"

#include <windows.h>

#include <string>
#include <vector>

namespace rtl {
namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

ReadResult ReadWholeFile(const std::string& fileName, TextBuffer& contents) {
  contents.Clear();
  const HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ReadResult::CannotOpen;
  // The size is a hint; read to EOF. One byte more lets the first read see the end.
  LARGE_INTEGER fileSize{};
  std::size_t room = 4096;
  if (GetFileSizeEx(file, &fileSize) && fileSize.QuadPart > 0 &&
      static_cast<unsigned long long>(fileSize.QuadPart) < 0x7FFFFFFFull) {
    room = static_cast<std::size_t>(fileSize.QuadPart) + 1;
  }
  ReadResult result = ReadResult::Ok;
  for (;;) {
    const DWORD request = room > 0x40000000u ? 0x40000000u : static_cast<DWORD>(room);
    DWORD got = 0;
    if (!ReadFile(file, contents.Room(request), request, &got, nullptr)) {
      result = ReadResult::CannotRead;
      break;
    }
    if (got == 0) break;
    contents.Commit(got);
    room = room > got ? room - got : contents.Size();
  }
  CloseHandle(file);
  if (result != ReadResult::Ok) contents.Clear();
  return result;
}

FileHandle CreateFileForWriting(const std::string& fileName) {
  const HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(file);
}

bool WriteAll(FileHandle file, const void* buffer, std::size_t size) {
  const char* next = static_cast<const char*>(buffer);
  while (size > 0) {
    const DWORD request = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(ToHandle(file), next, request, &written, nullptr) || written == 0) return false;
    next += written;
    size -= written;
  }
  return true;
}

bool CloseFile(FileHandle file) { return CloseHandle(ToHandle(file)) != 0; }

FileHandle OpenForAppending(const std::string& fileName, bool mustBeNew) {
  // The device namespace (\\.\E:, \\.\PhysicalDrive1) names volumes and disks, not files.
  const bool deviceName = fileName.size() >= 4 && (fileName[0] == '\\' || fileName[0] == '/') &&
                          (fileName[1] == '\\' || fileName[1] == '/') && fileName[2] == '.' &&
                          (fileName[3] == '\\' || fileName[3] == '/');
  const DWORD attributes = GetFileAttributesA(fileName.c_str());
  if (deviceName || (!mustBeNew && attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)) {
    SetLastError(ERROR_INVALID_NAME);
    return kNoFile;
  }
  const HANDLE file = CreateFileA(fileName.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
                                  mustBeNew ? CREATE_NEW : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNoFile;
  if (GetFileType(file) != FILE_TYPE_DISK) {  // CON, NUL, a pipe
    CloseHandle(file);
    SetLastError(ERROR_INVALID_NAME);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(file);
}

bool SyncFile(FileHandle file) { return FlushFileBuffers(ToHandle(file)) != 0; }

std::string LastFileError() {
  const DWORD code = GetLastError();
  if (code == ERROR_INVALID_NAME) return "not a regular file";
  char text[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.' ||
                        text[length - 1] == ' '))
    --length;
  return length > 0 ? std::string(text, length) : "error " + std::to_string(code);
}

FileHandle CreateNewFileForWriting(const std::string& fileName) {
  const HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(file);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFileNamed(const std::string& fileName) { return DeleteFileA(fileName.c_str()) != 0; }

namespace {

// The volume and the file's index on it identify a file; the name does not.
bool FileIdentity(const std::string& fileName, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE file = CreateFileA(fileName.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

bool NamesSameFile(const std::string& first, const std::string& second) {
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  return FileIdentity(first, a) && FileIdentity(second, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::string ExecutablePath() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) return std::string(path.data(), length);
    path.resize(path.size() * 2);  // the name was cut to fit: try a larger buffer
  }
}

}  // namespace rtl
