// Numbers as the tool's messages write them.
#pragma once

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

// "0x" and at least `digits` upper-case hex digits: HexNumber(0xF000, 4) is "0xF000".
inline std::string HexNumber(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// Two hex digits without a prefix, as a record type is written: "02".
inline std::string HexByte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}
