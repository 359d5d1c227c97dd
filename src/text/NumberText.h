// Numbers as the tool writes them: decimal with groups of three digits, hex with or
// without "0x", bytes as hex, seconds. Header-only and without dependencies, so that
// every layer (the SCSI names, the platform seams, the simulated machine, the
// commands) writes a number the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Decimal with a comma between groups of three digits: 12,288.
inline std::string GroupedNumber(uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

// A count and the word for what is counted, agreeing with it: "1 byte", "12,288 bytes".
inline std::string Counted(uint64_t count, const char* one, const char* many) {
  return GroupedNumber(count) + " " + (count == 1 ? one : many);
}

// Decimal with leading zeros to at least `digits` digits: ZeroPadded(7, 3) is "007".
inline std::string ZeroPadded(uint64_t value, int digits) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < digits)
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return text;
}

// Which letters the hex digits above 9 are written with: the tool's messages write
// "0xF000", while the sense bytes, CRCs and digests follow sg3_utils and sha256sum.
enum class HexCase { Upper, Lower };

// At least `digits` hex digits, no prefix: Hex(0x2A, 4) is "002A", Hex(0xABC, 2) "ABC".
inline std::string Hex(uint64_t value, int digits, HexCase letters = HexCase::Upper) {
  const char* alphabet = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char text[16];
  int length = 0;
  do {
    text[length++] = alphabet[value & 0xF];
    value >>= 4;
  } while (value != 0);
  std::string hex(digits > length ? static_cast<std::size_t>(digits - length) : 0, '0');
  while (length > 0) hex += text[--length];
  return hex;
}

// "0x" and at least `digits` hex digits: HexNumber(0xF000, 4) is "0xF000".
inline std::string HexNumber(uint64_t value, int digits, HexCase letters = HexCase::Upper) {
  return "0x" + Hex(value, digits, letters);
}

// Two hex digits without a prefix, as a record type is written: "02".
inline std::string HexByte(unsigned value) { return Hex(value & 0xFFu, 2); }

// count bytes as two hex digits each, separator between them: "70 00 05", "df0000".
inline std::string HexBytes(const uint8_t* data, std::size_t count, const char* separator = " ",
                            HexCase letters = HexCase::Upper) {
  const char* alphabet = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) hex += separator;
    hex += alphabet[data[i] >> 4];
    hex += alphabet[data[i] & 0x0F];
  }
  return hex;
}

// A duration with two decimals and its unit: "1.25 s".
inline std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}
