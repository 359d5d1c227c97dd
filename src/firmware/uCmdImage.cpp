// Firmware bank image and Intel HEX loader.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "firmware/uCmd.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/ExeName.h"
#include "platform/vcl/SysUtils.h"

// Process-wide and zero at start; cleared by the update procedure before each load.
uint8_t FwImage[kImageSize];
uint8_t FwBlocks[kBankCount][kBlockSize];
uint8_t HexUpperAddress;

namespace {

// The longest line a record may have: 199 characters, as in a 200-character line
// buffer with its terminator. A data record carries at most 94 bytes.
constexpr std::size_t kMaxLineLength = 199;

constexpr int32_t kProgressStage = 6;

enum RecordType : int { kData = 0x00, kEndOfFile = 0x01, kExtendedLinearAddress = 0x04 };

// Field positions in a record line.
constexpr std::size_t kByteCountPos = 1;
constexpr std::size_t kAddressPos = 3;
constexpr std::size_t kAddressLowPos = 5;
constexpr std::size_t kTypePos = 7;
constexpr std::size_t kDataPos = 9;

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of every pair of characters read as two hex digits, -1 where either is
// no hex digit; indexed by first + 256 * second. One lookup per data byte is what
// keeps a 2 MiB image (131,000 lines) fast to load.
const std::array<int16_t, 0x10000> kHexPairValue = [] {
  std::array<int16_t, 0x10000> table{};
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const int high = HexDigitValue(first);
      const int low = HexDigitValue(second);
      table[static_cast<std::size_t>(first + 256 * second)] =
          static_cast<int16_t>(high < 0 || low < 0 ? -1 : high * 16 + low);
    }
  }
  return table;
}();

// Converts the field of `width` characters at `pos` as StrToInt converts the text
// "0x" followed by the field's characters: the general form, for every field that
// the fast paths below do not take. A field that the line end cuts short is
// converted from its characters before the end; one that begins at or after the end
// is the text "0x", which raises EConvertError. The text is built only here, off
// the path of good records.
int ConvertField(std::string_view line, std::size_t pos, std::size_t width) {
  std::string text = "0x";
  if (pos < line.size()) text.append(line.substr(pos, width));
  return StrToInt(text);
}

// The value of two hex digits, or a negative number when either is no hex digit.
inline int HexPair(const char* digits) {
  const auto first = static_cast<unsigned char>(digits[0]);
  const auto second = static_cast<unsigned char>(digits[1]);
  return kHexPairValue[first + 256u * second];
}

// A field of two characters: decoded here when both are on the line and hex digits,
// else converted in the general form, which gives the same value or the error.
inline int ReadByteField(std::string_view line, std::size_t pos) {
  if (pos + 2 <= line.size()) {
    const int value = HexPair(line.data() + pos);
    if (value >= 0) return value;
  }
  return ConvertField(line, pos, 2);
}

// A field of four characters, as ReadByteField.
inline int ReadWordField(std::string_view line, std::size_t pos) {
  if (pos + 4 <= line.size()) {
    const int high = HexPair(line.data() + pos);
    const int low = HexPair(line.data() + pos + 2);
    if ((high | low) >= 0) return high * 256 + low;
  }
  return ConvertField(line, pos, 4);
}

// Stores the data bytes of a record at FwImage + offset and returns their sum. Each
// byte is converted before it is stored, so a bad one raises with the bytes before
// it stored and none after.
unsigned StoreDataBytes(std::string_view line, std::size_t offset, std::size_t count) {
  unsigned sum = 0;
  std::size_t k = 0;
  if (kDataPos + 2 * count <= line.size()) {
    // All digits are on the line: no bounds test per byte, up to a bad one if any.
    const char* digits = line.data() + kDataPos;
    uint8_t* target = FwImage + offset;
    for (; k < count; ++k) {
      const int value = HexPair(digits + 2 * k);
      if (value < 0) break;
      target[k] = static_cast<uint8_t>(value);
      sum += static_cast<unsigned>(value);
    }
  }
  for (; k < count; ++k) {
    const int value = ReadByteField(line, kDataPos + 2 * k);
    FwImage[offset + k] = static_cast<uint8_t>(value);
    sum += static_cast<unsigned>(value);
  }
  return sum;
}

std::string BankFileName(const std::string& folder, int bank) {
  char number[16];
  std::snprintf(number, sizeof number, "%.2d", bank);
  return folder + "\\Bank.H" + number;
}

}  // namespace

void ExtractBankBlocks(int dumpBanks) {
  const std::string folder = dumpBanks ? ExtractFilePath(ApplicationExeName()) : std::string();
  for (int bank = 0; bank < kBankCount; ++bank) {
    const uint8_t* bankBytes = FwImage + static_cast<std::size_t>(bank) * kBankSize;
    if (dumpBanks) WriteBankFile(bankBytes, static_cast<int>(kBankSize), BankFileName(folder, bank));
    std::copy(bankBytes + kBlockOffsetInBank, bankBytes + kBankSize, FwBlocks[bank]);
  }
}

int WriteBankFile(const void* buffer, int count, const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  file.WriteBuffer(buffer, count);
  return 1;
}

void ProgressStub(int32_t, int32_t, int32_t) {}

int FetchFwCode(const std::string& fileName, ProgressHook progress, int dumpBanks) {
  {
    TStringList lines;
    HexUpperAddress = 0;
    lines.LoadFromFile(fileName);
    const int32_t lineCount = lines.Count();
    for (int32_t i = 0; i < lineCount; ++i) {
      progress(kProgressStage, lineCount, i);
      if (ParseHexLine(lines.Line(i)) == 0) return 0;
    }
    progress(kProgressStage, lineCount, lineCount);
  }  // the list is released before the blocks are cut
  ExtractBankBlocks(dumpBanks);
  return 1;
}

// The order of the conversions decides which bad field raises the error: the byte
// count first (on every line), then the record type, then the address, the data
// bytes one by one and the checksum.
int ParseHexLine(std::string_view line) {
  if (line.size() > kMaxLineLength) return 0;

  unsigned sum = 0;
  // An empty line has no byte count to convert; it counts as 0 and is skipped below.
  const int count = line.empty() ? 0 : ReadByteField(line, kByteCountPos);
  sum += static_cast<unsigned>(count);
  if (line.empty() || line[0] != ':') return 1;

  const int type = ReadByteField(line, kTypePos);
  sum += static_cast<unsigned>(type);
  if (count == 0) return type == kEndOfFile ? 1 : 0;

  switch (type) {
    case kData: {
      const int addressHigh = ReadByteField(line, kAddressPos);
      const int addressLow = ReadByteField(line, kAddressLowPos);
      sum += static_cast<unsigned>(addressHigh + addressLow);
      // Positions 3 to 6 as one field: both halves converted, so it is their value.
      const int address = addressHigh * 256 + addressLow;
      // A record that would reach past the image is refused before any byte is stored.
      const std::size_t offset = static_cast<std::size_t>(HexUpperAddress) * kBankSize +
                                 static_cast<std::size_t>(address);
      const std::size_t byteCount = static_cast<std::size_t>(count);
      if (offset + byteCount > kImageSize) return 0;
      sum += StoreDataBytes(line, offset, byteCount);
      const int checksum = ReadByteField(line, kDataPos + 2 * byteCount);
      // Good when the checksum is the two's complement of the 8-bit sum.
      return ((sum + static_cast<unsigned>(checksum)) & 0xFFu) == 0 ? 1 : 0;
    }
    case kEndOfFile:
      return 1;
    case kExtendedLinearAddress:
      // Only the low 8 bits select the bank; the checksum is not compared.
      HexUpperAddress = static_cast<uint8_t>(ReadWordField(line, kDataPos) & 0xFF);
      return 1;
    default:
      return 0;
  }
}
