// Win32 files for the framework layer. This is the real kernel, never the simulated
// machine: <windows.h> directly, not platform/WinApi.h.
#include "platform/rtl/FileSystem.h"

#include <windows.h>

#include <string>
#include <vector>

namespace rtl {
namespace {

// Reads whole files and creates, writes, renames, deletes and compares files through the ANSI
// Win32 calls. A FileHandle is the kernel's HANDLE carried as an integer: the two create functions
// return one, or kNoFile on failure, WriteAll and CloseFile turn it back, and the caller has to
// close it. ReadWholeFile and FileIdentity open and close handles of their own. A failed system
// call is reported through the return value.
HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

bool IsDirectory(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The system's words for a Windows error code, without the line end and the full
// stop it ends with, into `why` when there is one.
void Explain(std::string* why, DWORD error) {
  if (why == nullptr) return;
  char text[512] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  std::string words(text, length);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  *why = words.empty() ? "error " + std::to_string(error) : words;
}

// A name that cannot be opened as a file: a folder says so in words of its own, since
// Windows reports it only as access denied.
void ExplainOpenFailure(std::string* why, const std::string& name, DWORD error) {
  if (why != nullptr && error == ERROR_ACCESS_DENIED && IsDirectory(name)) {
    *why = "Is a directory";
  } else {
    Explain(why, error);
  }
}

}  // namespace

ReadResult ReadWholeFile(const std::string& fileName, TextBuffer& contents, std::string* why) {
  contents.Clear();
  const HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ExplainOpenFailure(why, fileName, GetLastError());
    return ReadResult::CannotOpen;
  }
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
      Explain(why, GetLastError());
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
  // Share mode 0 keeps others from opening the file until it is closed; CREATE_ALWAYS empties an
  // existing one.
  const HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(file);
}

bool WriteAll(FileHandle file, const void* buffer, std::size_t size, std::string* why) {
  const char* next = static_cast<const char*>(buffer);
  while (size > 0) {
    const DWORD request = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(ToHandle(file), next, request, &written, nullptr)) {
      Explain(why, GetLastError());
      return false;
    }
    if (written == 0) {
      Explain(why, ERROR_DISK_FULL);
      return false;
    }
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
  const HANDLE file =
      CreateFileA(fileName.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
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
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == '.' || text[length - 1] == ' '))
    --length;
  return length > 0 ? std::string(text, length) : "error " + std::to_string(code);
}

FileHandle CreateNewFileForWriting(const std::string& fileName, std::string* why) {
  const HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ExplainOpenFailure(why, fileName, GetLastError());
  return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(file);
}

bool RenameReplacing(const std::string& from, const std::string& to, std::string* why) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
      0)
    return true;
  ExplainOpenFailure(why, to, GetLastError());
  return false;
}

namespace {

NameKind KindOf(const std::string& name, bool followLinks, std::string* why) {
  // The device namespace (\\.\E:, \\?\GLOBALROOT\...) holds no regular files.
  if (name.rfind("\\\\.\\", 0) == 0 || name.rfind("//./", 0) == 0) return NameKind::Device;
  const HANDLE handle = CreateFileA(
      name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return NameKind::Missing;
    Explain(why, error);
    return NameKind::Unknown;
  }
  NameKind kind = NameKind::Unknown;
  BY_HANDLE_FILE_INFORMATION info{};
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: kind = NameKind::Device; break;  // NUL, CON, COM1, ...
    case FILE_TYPE_PIPE: kind = NameKind::Pipe; break;
    case FILE_TYPE_DISK:
      if (!GetFileInformationByHandle(handle, &info)) {
        kind = NameKind::Device;  // a volume or a disk opens, but has no file information
      } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        kind = NameKind::SymbolicLink;
      } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        kind = NameKind::Directory;
      } else {
        kind = NameKind::RegularFile;
      }
      break;
    default: break;
  }
  CloseHandle(handle);
  return kind;
}

}  // namespace

NameKind KindOfName(const std::string& name, std::string* why) { return KindOf(name, false, why); }

NameKind KindOfFile(const std::string& name, std::string* why) { return KindOf(name, true, why); }

std::string LinkTarget(const std::string&) {
  return std::string();  // the messages name the link; its target is not looked up on Windows
}

bool RemoveFileNamed(const std::string& fileName) { return DeleteFileA(fileName.c_str()) != 0; }

namespace {

// The volume and the file's index on it identify a file; the name does not.
bool FileIdentity(const std::string& fileName, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE file =
      CreateFileA(fileName.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

bool NamesSameFile(const std::string& first, const std::string& second) {
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  return FileIdentity(first, a) && FileIdentity(second, b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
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
