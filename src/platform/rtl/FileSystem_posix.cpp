// POSIX files for the framework layer. The program builds its paths the Windows way
// ('\' between folders, e.g. "<folder>\\Bank.H00"); here '\' is read as '/', and the
// executable's path is handed out with '/' written as '\'.
#include "platform/rtl/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rtl {
namespace {

std::string NativePath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

ReadResult ReadWholeFile(const std::string& fileName, std::string& contents) {
  const int fd = ::open(NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadResult::CannotOpen;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return ReadResult::CannotOpen;  // a folder opens on POSIX, but it is not a file
  }
  // The size is a hint (devices and /proc report 0 or less than they hold); read to EOF.
  std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  contents.resize(capacity);
  std::size_t size = 0;
  ReadResult result = ReadResult::Ok;
  for (;;) {
    if (size == capacity) {
      capacity *= 2;
      contents.resize(capacity);
    }
    const ssize_t got = ::read(fd, &contents[size], capacity - size);
    if (got > 0) {
      size += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      result = ReadResult::CannotRead;
      break;
    }
  }
  ::close(fd);
  contents.resize(result == ReadResult::Ok ? size : 0);
  return result;
}

FileHandle CreateFileForWriting(const std::string& fileName) {
  const int fd = ::open(NativePath(fileName).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? kNoFile : fd;
}

bool WriteAll(FileHandle file, const void* buffer, std::size_t size) {
  const char* next = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t written = ::write(static_cast<int>(file), next, size);
    if (written > 0) {
      next += written;
      size -= static_cast<std::size_t>(written);
    } else if (written == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

void CloseFile(FileHandle file) { ::close(static_cast<int>(file)); }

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
