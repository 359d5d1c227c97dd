// A firmware file loaded for sending, as the window loads it, and when the loader
// refuses it, why, in words. The verdict is FetchFwCode's own, from one call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Output.h"
#include "engine/uUpdate.h"
#include "firmware/HexAnalysis.h"
#include "platform/rtl/TextBuffer.h"
#include "platform/vcl/Classes.h"

namespace cli {

struct FirmwareLoad {
  std::optional<Failure> failure;  // none: the file is loaded; a refusal's line is failure->line
  int32_t lineCount = 0;           // as the loader counted them (0 when it could not read the file)
  // The 32 blocks the file loaded to, as they are sent: a read-only view of the
  // loader's FwBlocks, valid until the next load; null when the file was not loaded.
  const DownloadBlocks* blocks = nullptr;
  // The 2 MiB image the blocks were cut from: the loader's FwImage, the same way.
  const uint8_t* image = nullptr;
};

// Clears FwImage and FwBlocks as the update procedure does, then loads fileName with
// FetchFwCode. Failures: FileError (15) when the file cannot be opened or read, with
// the system's reason, or is a device or a pipe (refused before any reading), HexRefused (65) when
// the loader refuses a line or raises on it, with the line number, the line and the reason, and a
// hint where one helps (a binary file, a byte order mark, `convert` when its strict reading takes
// the file). With log given, the load is the update's own first half (LoadUpdateFile), which also
// writes the window's log lines into it.
FirmwareLoad LoadFirmwareFile(const std::string& fileName, TStrings* log = nullptr);

// For the file commands, which read a file of up to some 6 MB and then load one (or
// two) with the loader: glibc's malloc hands each buffer that large back to the system
// when it is freed and maps fresh pages for the next, whose every 4 KiB then costs a
// page fault (some 1,800 for a full image's text and line index). This keeps large
// buffers in the heap, so the next one reuses pages already mapped; the memory is the
// process's until it exits, which for these commands is moments later. Elsewhere (and
// where the C library is not glibc) it does nothing.
void KeepLargeBuffersForReuse();

// Writes zeros over FwImage and FwBlocks, as LoadFirmwareFile clears them anyway: on a
// thread of its own while a command does other work, the system maps their 2 MiB there,
// and the load's own clearing finds them mapped. Never while a load runs.
void TouchLoaderBuffers();

// Reads the whole file (a pipe too: once; never a device). Result: no failure, or
// FileError with the system's reason.
std::optional<Failure> ReadFileBytes(const std::string& fileName, rtl::TextBuffer& bytes);

// Where the file's data lies above the 2 MiB image at a common base (0x08000000 for
// a microcontroller's flash): that it looks linked for that base, and the convert
// command that moves it to 0. Empty when it does not look so.
std::string RelocationAdvice(const std::string& fileName, std::string_view text);
// The same for a file read from disk (empty when it cannot be read).
std::string RelocationAdvice(const std::string& fileName);

// A warning as the JSON of inspect, plan and flash has it.
Json WarningJson(const HexWarning& warning);

// The warnings of the file as a whole (binary, a NUL ending the text) as text lines
// "updatefw: warning: ..." on the err stream, for a command without a list of its own.
void WriteTextWarnings(CliStreams& io, const std::vector<HexWarning>& warnings);

}  // namespace cli
