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

// Reads the whole file into contents (replacing them; empty unless Ok). The file is
// opened read-only, others may read but not write it meanwhile, and it is closed
// before this returns: contents are a copy, whatever happens to the file later.
// Result: Ok; CannotOpen when it cannot be opened as a file; CannotRead when a read fails.
ReadResult ReadWholeFile(const std::string& fileName, TextBuffer& contents);

using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

// Creates the file, or replaces it and cuts it to length 0, for reading and writing,
// shared with nobody. Result: its handle, or kNoFile when it cannot be created.
FileHandle CreateFileForWriting(const std::string& fileName);

// Writes all size bytes at the file's current position.
// Result: true when all were written; false on a short write or an error.
bool WriteAll(FileHandle file, const void* buffer, std::size_t size);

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
FileHandle CreateNewFileForWriting(const std::string& fileName);

// Gives the file `from` the name `to` in one step, replacing a file named `to`.
// Both names must be in the same folder. Result: true when done.
bool RenameReplacing(const std::string& from, const std::string& to);

// Result: true when the file was deleted.
bool RemoveFileNamed(const std::string& fileName);

// True when both names reach the same existing file, whatever their spelling or links.
bool NamesSameFile(const std::string& first, const std::string& second);

// Full path of the running executable, in the form ApplicationExeName gives it.
std::string ExecutablePath();

}  // namespace rtl
