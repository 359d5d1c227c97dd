// The pieces of an Intel HEX record that every reading and writing of one shares:
// the record types, hex digits as values, the checksum, the writing of a record, and
// the line label that messages begin with. The rules of a reading are its own: the
// loader's are in LoaderLineReader.h, convert's strict ones in HexConvert.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hexrecord {

enum Type : unsigned {
  kData = 0x00,
  kEndOfFile = 0x01,
  kExtendedSegmentAddress = 0x02,
  kStartSegmentAddress = 0x03,
  kExtendedLinearAddress = 0x04,
  kStartLinearAddress = 0x05
};

// The value of every character as a hex digit (0-9, A-F, a-f); kNoDigit where it is none.
constexpr uint8_t kNoDigit = 0xFF;
constexpr std::array<uint8_t, 256> kDigitValue = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    int value = kNoDigit;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    table[static_cast<std::size_t>(c)] = static_cast<uint8_t>(value);
  }
  return table;
}();

inline unsigned DigitValue(char c) { return kDigitValue[static_cast<unsigned char>(c)]; }

// The value of the two hex digits at `digits`, or kNoPair (above 0xFF) when either is
// no hex digit. The loader reads every record with it: a 256-byte table stays in the
// first-level cache beside the streams of text and image.
constexpr unsigned kNoPair = 0x100;
inline unsigned PairValue(const char* digits) {
  const unsigned high = DigitValue(digits[0]), low = DigitValue(digits[1]);
  return (high | low) > 0x0Fu ? kNoPair : (high << 4 | low);
}

// The checksum byte of a record whose other bytes sum to `sum`: the two's complement
// of the sum modulo 256, so that all its bytes sum to 0.
constexpr unsigned Checksum(unsigned sum) { return (0x100u - (sum & 0xFFu)) & 0xFFu; }

// Appends one record ":nnaaaatt<data>cc" and CR LF, upper-case digits, written in
// place: 13 + 2 * count characters; the address is 16 bits. The one writer of records: convert's
// output and the generated files of the samples, tests and benchmarks.
inline void AppendRecord(std::string& out, unsigned type, unsigned address, const uint8_t* data,
                         std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  address &= 0xFFFFu;
  const std::size_t start = out.size();
  out.resize(start + 13 + 2 * count);
  char* p = &out[start];
  const auto put = [&p](unsigned value) {
    p[0] = kDigits[(value >> 4) & 0xFu];
    p[1] = kDigits[value & 0xFu];
    p += 2;
  };
  unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFFu) + type;
  *p++ = ':';
  put(static_cast<unsigned>(count));
  put(address >> 8);
  put(address & 0xFFu);
  put(type);
  for (std::size_t k = 0; k < count; ++k) {
    put(data[k]);
    sum += data[k];
  }
  put(Checksum(sum));
  p[0] = '\r';
  p[1] = '\n';
}

// A type-04 record that selects `bank` (value 0x00bb), as the loader reads it.
inline void AppendSelectBank(std::string& out, unsigned bank) {
  const uint8_t value[2] = {0x00, static_cast<uint8_t>(bank)};
  AppendRecord(out, kExtendedLinearAddress, 0, value, 2);
}

// The end-of-file record ":00000001FF".
inline void AppendEndOfFile(std::string& out) { AppendRecord(out, kEndOfFile, 0, nullptr, 0); }

// "line 7" for the line of index 6.
inline std::string LineLabel(int32_t index) { return "line " + std::to_string(index + 1); }

}  // namespace hexrecord
