// POSIX files for the framework layer. The program builds its paths the Windows way
// ('\' between folders, e.g. "<folder>\\Bank.H00"); here '\' is read as '/', and the
// executable's path is handed out with '/' written as '\'.
#include "platform/rtl/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rtl {
namespace {

std::string NativePath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Asks the kernel to map the fresh pages of a large buffer in one call rather than
// one fault per page as the read fills it. Only a hint: where it is not supported,
// the pages fault in as usual.
void PrefaultForWriting(char* bytes, std::size_t size) {
  constexpr std::size_t kWorthIt = 1 << 20;
  if (size < kWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(bytes) + page - 1) & ~(page - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(bytes) + size) & ~(page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

// The system's words for an errno value, into `why` when there is one.
void Explain(std::string* why, int error) {
  if (why != nullptr) *why = std::strerror(error);
}

}  // namespace

ReadResult ReadWholeFile(const std::string& fileName, TextBuffer& contents, std::string* why) {
  contents.Clear();
  const int fd = ::open(NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Explain(why, errno);
    return ReadResult::CannotOpen;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    Explain(why, S_ISDIR(info.st_mode) ? EISDIR : errno);
    ::close(fd);
    return ReadResult::CannotOpen;  // a folder opens on POSIX, but it is not a file
  }
  // The size is a hint (devices and /proc report 0 or less than they hold); read to
  // EOF. One byte more than the size lets the first read already see the end.
  std::size_t room = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  PrefaultForWriting(contents.Room(room), room);
  ReadResult result = ReadResult::Ok;
  for (;;) {
    const ssize_t got = ::read(fd, contents.Room(room), room);
    if (got > 0) {
      contents.Commit(static_cast<std::size_t>(got));
      room = room > static_cast<std::size_t>(got) ? room - static_cast<std::size_t>(got)
                                                  : contents.Size();
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      Explain(why, errno);
      result = ReadResult::CannotRead;
      break;
    }
  }
  ::close(fd);
  if (result != ReadResult::Ok) contents.Clear();
  return result;
}

FileHandle CreateFileForWriting(const std::string& fileName) {
  const int fd = ::open(NativePath(fileName).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? kNoFile : fd;
}

bool WriteAll(FileHandle file, const void* buffer, std::size_t size, std::string* why) {
  const char* next = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t written = ::write(static_cast<int>(file), next, size);
    if (written > 0) {
      next += written;
      size -= static_cast<std::size_t>(written);
    } else if (written == 0 || errno != EINTR) {
      Explain(why, written == 0 ? ENOSPC : errno);
      return false;
    }
  }
  return true;
}

bool CloseFile(FileHandle file) { return ::close(static_cast<int>(file)) == 0; }

FileHandle OpenForAppending(const std::string& fileName, bool mustBeNew) {
  const std::string path = NativePath(fileName);
  struct stat info {};
  // A device is not even opened: opening some (a tape) already changes them.
  if (!mustBeNew && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return kNoFile;
  }
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | (mustBeNew ? O_EXCL : 0);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return kNoFile;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {  // replaced since the check
    ::close(fd);
    errno = EINVAL;
    return kNoFile;
  }
  return fd;
}

bool SyncFile(FileHandle file) {
  // A file system that cannot sync (EINVAL) has still been handed every byte.
  return ::fsync(static_cast<int>(file)) == 0 || errno == EINVAL;
}

std::string LastFileError() {
  if (errno == EINVAL) return "not a regular file";
  return std::strerror(errno);
}

FileHandle CreateNewFileForWriting(const std::string& fileName, std::string* why) {
  const int fd = ::open(NativePath(fileName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Explain(why, errno);
  return fd < 0 ? kNoFile : fd;
}

bool RenameReplacing(const std::string& from, const std::string& to, std::string* why) {
  if (::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0) return true;
  Explain(why, errno);
  return false;
}

namespace {

NameKind KindOf(const std::string& name, bool followLinks, std::string* why) {
  struct stat info {};
  const int looked = followLinks ? ::stat(NativePath(name).c_str(), &info)
                                 : ::lstat(NativePath(name).c_str(), &info);
  if (looked != 0) {
    if (errno == ENOENT) return NameKind::Missing;
    Explain(why, errno);
    return NameKind::Unknown;
  }
  if (S_ISREG(info.st_mode)) return NameKind::RegularFile;
  if (S_ISLNK(info.st_mode)) return NameKind::SymbolicLink;
  if (S_ISDIR(info.st_mode)) return NameKind::Directory;
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return NameKind::Device;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return NameKind::Pipe;
  return NameKind::Unknown;
}

}  // namespace

NameKind KindOfName(const std::string& name, std::string* why) { return KindOf(name, false, why); }

NameKind KindOfFile(const std::string& name, std::string* why) { return KindOf(name, true, why); }

std::string LinkTarget(const std::string& name) {
  std::vector<char> target(PATH_MAX);
  for (;;) {
    const ssize_t length = ::readlink(NativePath(name).c_str(), target.data(), target.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < target.size())
      return std::string(target.data(), static_cast<std::size_t>(length));
    target.resize(target.size() * 2);
  }
}

bool RemoveFileNamed(const std::string& fileName) {
  return ::unlink(NativePath(fileName).c_str()) == 0;
}

bool NamesSameFile(const std::string& first, const std::string& second) {
  struct stat a {
  }, b{};
  return ::stat(NativePath(first).c_str(), &a) == 0 &&
         ::stat(NativePath(second).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::string ExecutablePath() {
  std::vector<char> path(PATH_MAX);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < path.size()) {
      std::string exe(path.data(), static_cast<std::size_t>(length));
      std::replace(exe.begin(), exe.end(), '/', '\\');
      return exe;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace rtl
