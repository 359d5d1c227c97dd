// Firmware bank image and Intel HEX loader.
#include <algorithm>
#include <cstdio>
#include <string>

#include "firmware/HexRecord.h"
#include "firmware/LoaderLineReader.h"
#include "firmware/uCmd.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/ExeName.h"
#include "platform/vcl/SysUtils.h"

// Process-wide and zero at start; cleared by the update procedure before each load.
uint8_t FwImage[kImageSize];
uint8_t FwBlocks[kBankCount][kBlockSize];
uint8_t HexUpperAddress;

namespace {

constexpr int32_t kProgressStage = 6;

using hexrecord::PairValue;
using loaderline::kAddressLowPos;
using loaderline::kAddressPos;
using loaderline::kByteCountPos;
using loaderline::kDataPos;
using loaderline::kRecordFrame;
using loaderline::kTypePos;

// The loader's side of the shared line reader: data bytes go into FwImage, and a
// field that is not hex digits (or begins at or after the line's end) is converted as
// StrToInt converts "0x" and the field's characters, which raises EConvertError with
// that text. The text is built only here, off the path of good records.
struct FwImageLineSink {
  static uint8_t* DataTarget(std::size_t offset) { return FwImage + offset; }
  static bool NotHex(std::string_view line, std::size_t pos, std::size_t width, unsigned& value) {
    value = static_cast<unsigned>(StrToInt(loaderline::FieldText(line, pos, width)));
    return true;
  }
};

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
  if (line.size() < kRecordFrame || line[0] != ':') return kNotTaken;
  const char* const text = line.data();
  const unsigned count = PairValue(text + kByteCountPos);
  const unsigned addressHigh = PairValue(text + kAddressPos);
  const unsigned addressLow = PairValue(text + kAddressLowPos);
  const unsigned type = PairValue(text + kTypePos);
  if ((count | addressHigh | addressLow | type) > 0xFFu || type != hexrecord::kData || count == 0 ||
      line.size() < kRecordFrame + 2 * count) {
    return kNotTaken;
  }
  // A record that would reach past the image is refused before any byte is stored.
  const std::size_t offset =
      static_cast<std::size_t>(HexUpperAddress) * kBankSize + addressHigh * 256 + addressLow;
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

// Any line, field by field through the shared reader of the loader's rules; result as
// ParseHexLine. Kept out of line: the registers and stack it needs would otherwise be
// saved for every record that the fast path takes.
[[gnu::noinline]] int ParseFieldByField(std::string_view line) {
  FwImageLineSink sink;
  const loaderline::LineReading reading = loaderline::ReadLoaderLine(line, HexUpperAddress, sink);
  switch (reading.outcome) {
    case loaderline::LineReading::Outcome::Refused: return 0;
    case loaderline::LineReading::Outcome::SelectBank:
      HexUpperAddress = static_cast<uint8_t>(reading.value & 0xFFu);
      return 1;
    case loaderline::LineReading::Outcome::Skipped:
    case loaderline::LineReading::Outcome::Data:
    case loaderline::LineReading::Outcome::EndOfFile: return 1;
  }
  return 0;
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
    if (dumpBanks)
      WriteBankFile(bankBytes, static_cast<int>(kBankSize), BankFileName(folder, bank));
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
  if (line.size() > loaderline::kMaxLineLength) return 0;
  const int wholeRecord = ParseWholeDataRecord(line);
  return wholeRecord != kNotTaken ? wholeRecord : ParseFieldByField(line);
}
