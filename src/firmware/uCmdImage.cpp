// Firmware bank image and Intel HEX loader.
#include <algorithm>
#include <cstdio>
#include <string>

#include "firmware/HexRecord.h"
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

using hexrecord::kNoPair;
using hexrecord::PairValue;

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
  const unsigned value = PairValue(digits);
  return value == kNoPair ? -1 : static_cast<int>(value);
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
  for (std::size_t k = 0; k < count; ++k) {
    const int value = ReadByteField(line, kDataPos + 2 * k);
    FwImage[offset + k] = static_cast<uint8_t>(value);
    sum += static_cast<unsigned>(value);
  }
  return sum;
}

// A data record whose fields are all on the line and all hex digits, decoded in one
// go: the same result as the field-by-field conversions give it, which cannot raise
// for such a record. Result: 1 or 0 as ParseHexLine; kNotTaken for any other line,
// which then takes the general path, conversion order and errors included.
//
// The data bytes are stored as they are decoded, up to a bad digit if there is one.
// The general path then stores the same bytes again and raises at that digit, with
// no byte after it stored: the same image as if it had run alone.
constexpr int kNotTaken = -1;

int ParseWholeDataRecord(std::string_view line) {
  constexpr std::size_t kRecordFrame = 11;  // ":", count, address, type, checksum
  if (line.size() < kRecordFrame || line[0] != ':') return kNotTaken;
  const char* const text = line.data();
  const unsigned count = PairValue(text + kByteCountPos);
  const unsigned addressHigh = PairValue(text + kAddressPos);
  const unsigned addressLow = PairValue(text + kAddressLowPos);
  const unsigned type = PairValue(text + kTypePos);
  if ((count | addressHigh | addressLow | type) > 0xFFu || type != kData || count == 0 ||
      line.size() < kRecordFrame + 2 * count) {
    return kNotTaken;
  }
  // A record that would reach past the image is refused before any byte is stored.
  const std::size_t offset = static_cast<std::size_t>(HexUpperAddress) * kBankSize + addressHigh * 256 + addressLow;
  if (offset + count > kImageSize) return 0;

  uint8_t* const target = FwImage + offset;
  const char* const digits = text + kDataPos;
  unsigned sum = count + addressHigh + addressLow + type;
  for (unsigned k = 0; k < count; ++k) {
    const unsigned value = PairValue(digits + 2 * k);
    if (value > 0xFFu) return kNotTaken;
    target[k] = static_cast<uint8_t>(value);
    sum += value;
  }
  const unsigned checksum = PairValue(digits + 2 * count);
  if (checksum > 0xFFu) return kNotTaken;
  // Good when the checksum is the two's complement of the 8-bit sum.
  return ((sum + checksum) & 0xFFu) == 0 ? 1 : 0;
}

// Any line of at most 199 characters, field by field; result as ParseHexLine. The
// order of the conversions decides which bad field raises the error: the byte count
// first (on every line), then the record type, then the address, the data bytes one
// by one and the checksum. Kept out of line: the registers and stack it needs would
// otherwise be saved for every record that the fast path takes.
[[gnu::noinline]] int ParseFieldByField(std::string_view line) {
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

// Out of line in FetchFwCode too: inlined beside the progress call, the record loop
// loses its registers to the call and runs at half the speed.
[[gnu::noinline]] int ParseHexLine(std::string_view line) {
  if (line.size() > kMaxLineLength) return 0;
  const int wholeRecord = ParseWholeDataRecord(line);
  return wholeRecord != kNotTaken ? wholeRecord : ParseFieldByField(line);
}
