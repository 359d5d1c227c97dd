// What the bytes of a firmware file tell before it is split into lines: where a NUL
// byte ends the text the loader reads, a UTF-8 byte order mark in front of the first
// record, and whether the file is binary rather than text. Every reading of a HEX
// file (inspect's analysis, plan, flash, convert's strict reading) asks the same
// questions, and this answers them once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct HexFileText {
  std::size_t size = 0;
  bool byteOrderMark = false;  // begins with EF BB BF
  bool binary = false;         // control bytes a text never holds, and no record at the start
  bool elf = false;            // binary, and an ELF object
  bool utf16 =
      false;  // UTF-16 text (begins with FF FE or FE FF): text, but not of bytes the loader reads
  // A NUL byte ends the text (the loader reads no further):
  bool endsAtNul = false;
  std::size_t nulOffset = 0;  // its offset in the file
  int32_t nulLine = 0;  // the line it is on, as the lines are counted, and its column (1-based)
  int nulColumn = 0;
  std::size_t bytesAfterNul = 0;    // bytes after it, all ignored
  std::size_t recordsAfterNul = 0;  // of those, lines beginning with ':'

  // "the text ends at a NUL byte at line 4, column 1: the loader ignores it and the
  // 512 bytes after it (3 lines of records among them)"
  std::string NulMessage() const;
  // How to make a HEX file of a binary one: objcopy, srec_cat.
  std::string BinaryAdvice() const;
  // For a file that is no HEX text at all, what it is and what to do: UTF-16 text, a
  // binary file. Empty for a text of bytes.
  std::string NotHexTextAdvice() const;
  // "the file begins with a UTF-8 byte order mark (EF BB BF), which the loader reads as
  // part of line 1"
  static const char* ByteOrderMarkMessage();
};

HexFileText ExamineHexFileText(std::string_view bytes);

// True when the text begins with a UTF-8 byte order mark.
inline bool BeginsWithByteOrderMark(std::string_view text) {
  return text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
}
