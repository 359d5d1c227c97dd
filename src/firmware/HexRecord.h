// What the readings of a HEX file share: hex digits as values (the loader's too), and,
// for the readings beside it, the record types and the line label their messages
// begin with.
#pragma once

#include <array>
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

// "line 7" for the line of index 6.
inline std::string LineLabel(int32_t index) { return "line " + std::to_string(index + 1); }

}  // namespace hexrecord
