#include "firmware/HexFileText.h"

#include <algorithm>
#include <cstring>

#include "text/NumberText.h"

namespace {

// How much of the start of a file decides whether it is binary.
constexpr std::size_t kBinarySample = 4096;

// Bytes a text file never holds: controls other than tab, line ends, form feed and
// vertical tab, and DEL.
bool IsBinaryByte(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' &&
          byte != '\v') ||
         byte == 0x7F;
}

}  // namespace

HexFileText ExamineHexFileText(std::string_view bytes) {
  HexFileText facts;
  facts.size = bytes.size();
  facts.byteOrderMark = BeginsWithByteOrderMark(bytes);

  // UTF-16 text has a NUL in every other byte of ASCII: text all the same, not binary.
  facts.utf16 = bytes.size() >= 2 &&
                (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0);
  // Binary: one byte in 16 of the start is one no text holds, and the file does not
  // begin with a record (a text with a stray NUL is still a HEX file).
  std::string_view start = bytes.substr(facts.byteOrderMark ? 3 : 0, kBinarySample);
  if (!start.empty() && start[0] != ':' && !facts.utf16) {
    const auto binaryBytes =
        static_cast<std::size_t>(std::count_if(start.begin(), start.end(), [](char c) {
          return IsBinaryByte(static_cast<unsigned char>(c));
        }));
    facts.binary = binaryBytes * 16 >= start.size();
    facts.elf = facts.binary && bytes.size() >= 4 &&
                bytes.compare(0, 4,
                              "\x7F"
                              "ELF") == 0;
  }

  const std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return facts;
  facts.endsAtNul = true;
  facts.nulOffset = nul;
  facts.bytesAfterNul = bytes.size() - nul - 1;
  // Lines end at CR, LF or CR LF, as the loader splits them.
  int32_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t at = 0; at < nul; ++at) {
    if (bytes[at] != '\r' && bytes[at] != '\n') continue;
    if (bytes[at] == '\r' && at + 1 < nul && bytes[at + 1] == '\n') ++at;
    ++line;
    lineStart = at + 1;
  }
  facts.nulLine = line;
  facts.nulColumn = static_cast<int>(nul - lineStart + 1);
  for (std::size_t at = nul + 1; at < bytes.size(); ++at) {
    const char before = bytes[at - 1];
    if (bytes[at] == ':' && (before == '\r' || before == '\n' || before == '\0'))
      ++facts.recordsAfterNul;
  }
  return facts;
}

std::string HexFileText::NulMessage() const {
  std::string message = "the text ends at a NUL byte at line " + std::to_string(nulLine) +
                        ", column " + std::to_string(nulColumn) +
                        ": the loader ignores it and the " +
                        Counted(bytesAfterNul, "byte", "bytes") + " after it";
  if (recordsAfterNul > 0)
    message += " (" + Counted(recordsAfterNul, "line", "lines") + " of records among them)";
  return message;
}

std::string HexFileText::BinaryAdvice() const {
  if (elf) {
    return "the file is an ELF object, not Intel HEX text: make HEX of it with objcopy -O ihex "
           "fw.elf fw.hex, then "
           "updatefw convert fw.hex OUT";
  }
  // convert reads a raw image itself: that is the first way named, the usual tools after.
  return "the file looks binary, not Intel HEX text: updatefw convert fw.bin OUT --binary-at ADDR "
         "reads a raw image whose first byte belongs at ADDR (0 for bank 0) and writes a HEX file "
         "the loader takes; objcopy -I binary -O ihex fw.bin fw.hex or srec_cat fw.bin -binary "
         "-o fw.hex -intel make HEX of it too";
}

std::string HexFileText::NotHexTextAdvice() const {
  if (utf16) {
    return "the file is UTF-16 text (it begins with a UTF-16 byte order mark), and the loader "
           "reads text of single "
           "bytes: save it as ASCII text (in PowerShell: Out-File -Encoding ascii)";
  }
  return binary ? BinaryAdvice() : std::string();
}

const char* HexFileText::ByteOrderMarkMessage() {
  return "the file begins with a UTF-8 byte order mark (EF BB BF), which the loader reads as part "
         "of line 1";
}
