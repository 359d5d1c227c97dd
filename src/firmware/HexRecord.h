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

// The two upper-case hex digits of every byte value, for writing records.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> table{};
  for (std::size_t v = 0; v < 256; ++v) table[v] = {kDigits[v >> 4], kDigits[v & 0xF]};
  return table;
}();

// Record characters of a record with `count` data bytes, CR LF included.
constexpr std::size_t RecordLength(std::size_t count) { return 13 + 2 * count; }

// Writes one record ":nnaaaatt<data>cc" and CR LF at p, upper-case digits:
// RecordLength(count) characters; the address is 16 bits. Result: the end of what it wrote.
inline char* PutRecord(char* p, unsigned type, unsigned address, const uint8_t* data,
                       std::size_t count) {
  address &= 0xFFFFu;
  const auto put = [&p](unsigned value) {
    const std::array<char, 2>& pair = kHexPairs[value & 0xFFu];
    p[0] = pair[0];
    p[1] = pair[1];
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
  return p + 2;
}

// Appends one record as PutRecord writes it. The one writer of records: convert's
// output and the generated files of the samples, tests and benchmarks.
inline void AppendRecord(std::string& out, unsigned type, unsigned address, const uint8_t* data,
                         std::size_t count) {
  const std::size_t start = out.size();
  out.resize(start + RecordLength(count));
  PutRecord(&out[start], type, address, data, count);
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
