// The strict reading of any Intel HEX file (record types 00 to 05) into a bank image,
// and the writing of an image as a file the loader takes: one type-04 record per bank
// that holds data, data records of a chosen size, CR LF, an end-of-file record.
//
// Strict: every checksum is verified, every line must be a whole record, a byte set
// twice with different values is an error, and so is data outside the 2 MiB image.
// What is common and harmless is taken with a note: a UTF-8 byte order mark before
// the first record, spaces and tabs after a record, an end-of-file record with one
// data byte.
// Bytes land where the loader would put them: at the base that the last type-02
// (segment × 16) or type-04 (value × 0x10000) record set, plus the record's address,
// plus the byte's index, the sum not wrapped at 64 KiB. Start addresses (03, 05, and one
// in the end record's address field) are dropped with a note: the device takes none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/HexFileText.h"
#include "firmware/ImageMap.h"
#include "platform/rtl/TextBuffer.h"

struct StrictHexNote {
  int32_t line = 0;  // 1-based; 0 for the file as a whole
  std::string message;
};

struct StrictHexError {
  // "not-a-record", "not-hex", "length", "checksum", "record-type", "outside-image",
  // "overlap", "after-end-of-file", "nul-byte"
  std::string kind;
  int32_t line = 0;  // 1-based
  int column = 0;    // not-hex: 1-based column of the character
  int32_t otherLine =
      0;  // overlap: the line that set the byte first; after-end-of-file: the end record
  std::string reason;  // "line 7: checksum 0x12, expected 0x34"
  std::string text;    // the line itself, as it is in the file
};

struct StrictHexImage {
  bool ok = false;
  StrictHexError error;  // when not ok
  std::vector<StrictHexNote> notes;
  std::unique_ptr<ImageMap> image;  // when ok
  std::size_t bytesSet = 0;
  int32_t lineCount = 0;
  HexFileText text;  // what the bytes told: binary, a NUL
};

// Reads the whole text of a file (split into lines as the loader splits it; a NUL
// byte, which ends the loader's text, is an error here: what follows it may be
// records the file means).
// `move` is added to every data address before the byte is placed (convert's
// --offset, -base for --base): data linked for another base lands in the image.
StrictHexImage ReadHexStrictly(std::string_view text, int64_t move = 0);
// The same, taking the bytes over rather than copying them.
StrictHexImage ReadHexStrictly(rtl::TextBuffer&& text, int64_t move = 0);

// The base the file's data looks linked for: when every data byte lies at or above
// 2 MiB and all of it fits in 2 MiB from the multiple of 2 MiB below its lowest
// address (0x08000000 for a microcontroller's flash), that multiple; else nothing.
// The file's records must all read strictly (lines before a NUL byte).
std::optional<uint64_t> LinkedBase(std::string_view text);

// A raw binary (a .bin of the build) as an image: its first byte at image offset
// `at`, every byte set. Refused ("outside-image") when any byte falls outside the
// 2 MiB image; `at` is given as the user wrote it, `move` already added.
StrictHexImage PlaceBinary(std::string_view bytes, int64_t at);

// Sets every byte of the 32 download blocks that is not set yet to `fill` (what the
// loader would otherwise leave 0x00 there). Result: how many bytes it set.
std::size_t FillBlocks(ImageMap& image, uint8_t fill);

// The image's set bytes as a HEX file the loader takes; recordSize 1 to 94.
std::string WriteLoaderHex(const ImageMap& image, std::size_t recordSize);
// The same text handed to `write` in pieces of some 256 KiB, so that no copy of a
// whole file is held. Stops at the first piece `write` refuses. Result: all written.
bool WriteLoaderHex(const ImageMap& image, std::size_t recordSize,
                    const std::function<bool(std::string_view)>& write);
