// The seam between the framework layer and the operating system's files: one
// implementation per platform (FileSystem_win32.cpp, FileSystem_posix.cpp), chosen
// by the build. Results are plain values; the framework layer raises the errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/TextBuffer.h"

namespace rtl {

enum class ReadResult { Ok, CannotOpen, CannotRead };

// Where a call below takes `why`, a failure puts there the system's own words for
// its cause ("No such file or directory", "Permission denied", "Is a directory");
// `why` may be null.

// Reads the whole file into contents (replacing them; empty unless Ok). The file is
// opened read-only, others may read but not write it meanwhile, and it is closed
// before this returns: contents are a copy, whatever happens to the file later.
// Result: Ok; CannotOpen when it cannot be opened as a file; CannotRead when a read fails.
ReadResult ReadWholeFile(const std::string& fileName, TextBuffer& contents,
                         std::string* why = nullptr);

using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

// Creates the file, or replaces it and cuts it to length 0, for reading and writing,
// shared with nobody. Result: its handle, or kNoFile when it cannot be created.
FileHandle CreateFileForWriting(const std::string& fileName);

// Writes all size bytes at the file's current position.
// Result: true when all were written; false on a short write or an error.
bool WriteAll(FileHandle file, const void* buffer, std::size_t size, std::string* why = nullptr);

// Result: true when the file was closed without an error (a write the system had
// kept back can fail only here).
bool CloseFile(FileHandle file);

// Opens a regular file to add to its end, shared for reading: created when missing,
// and when mustBeNew only if no file of that name exists. Never cuts a file. A name
// that is not a regular file (a device, a folder, a pipe) is refused without writing
// to it. Result: its handle, or kNoFile (LastFileError tells why).
FileHandle OpenForAppending(const std::string& fileName, bool mustBeNew);

// Writes what the system holds of the file to its disk. Result: true when done.
bool SyncFile(FileHandle file);

// Why the last file function of this thread failed, in the system's words
// ("No space left on device").
std::string LastFileError();

// Creates the file for writing only if no file of that name exists, shared with
// nobody. Result: its handle, or kNoFile when it exists or cannot be created.
FileHandle CreateNewFileForWriting(const std::string& fileName, std::string* why = nullptr);

// Gives the file `from` the name `to` in one step, replacing a file named `to`.
// Both names must be in the same folder. Result: true when done.
// A name that is a symbolic link is replaced itself; the file it points to is not touched.
bool RenameReplacing(const std::string& from, const std::string& to, std::string* why = nullptr);

// Result: true when the file was deleted.
bool RemoveFileNamed(const std::string& fileName);

// What a name is, the name itself and not what a symbolic link points to.
enum class NameKind {
  Missing,  // no such name (the folder may be missing too)
  RegularFile,
  SymbolicLink,  // or another reparse point on Windows
  Directory,
  Device,   // a character or block device: /dev/null, NUL, \\.\E:
  Pipe,     // a FIFO or a socket
  Unknown,  // it cannot be looked at; `why` says why
};
NameKind KindOfName(const std::string& name, std::string* why = nullptr);
// What a name leads to: as KindOfName, but through symbolic links to what they point to
// (never SymbolicLink). For the files a command reads.
NameKind KindOfFile(const std::string& name, std::string* why = nullptr);

// "a directory", "a device", ...: a kind in words, for messages.
inline const char* NameKindText(NameKind kind) {
  switch (kind) {
    case NameKind::Missing: return "missing";
    case NameKind::RegularFile: return "a regular file";
    case NameKind::SymbolicLink: return "a symbolic link";
    case NameKind::Directory: return "a directory";
    case NameKind::Device: return "a device";
    case NameKind::Pipe: return "a pipe or socket";
    case NameKind::Unknown: break;
  }
  return "of a kind that cannot be told";
}

// The file a symbolic link points to, as the link holds it; empty when it is none.
std::string LinkTarget(const std::string& name);

// True when both names reach the same existing file, whatever their spelling or links.
bool NamesSameFile(const std::string& first, const std::string& second);

// Full path of the running executable, in the form ApplicationExeName gives it.
std::string ExecutablePath();

}  // namespace rtl
