// Number conversions and path helpers of the framework layer.
#include "platform/vcl/SysUtils.h"

#include <cstdint>
#include <limits>

namespace {

// Converts between text and int and cuts the folder part from a path. StrToInt takes an optional
// sign, an optional 0x prefix and then digits to the very end; whatever breaks this form or the
// range ends in the EConvertError raised here.
[[noreturn]] void RaiseNotAnInteger(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int StrToInt(const std::string& text) {
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) pos = 1;

  const bool hex =
      text.size() >= pos + 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X');
  if (hex) pos += 2;
  if (pos == text.size()) RaiseNotAnInteger(text);  // no digits at all: "", "-", "0x"

  // Hex texts take any 32-bit pattern (0xFFFFFFFF is -1); decimal ones must fit an int.
  const uint64_t limit =
      hex ? 0xFFFFFFFFull
          : static_cast<uint64_t>(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
  uint64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = hex ? HexDigitValue(text[pos])
                          : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
    if (digit < 0) RaiseNotAnInteger(text);
    value = value * (hex ? 16u : 10u) + static_cast<uint64_t>(digit);
    if (value > limit) RaiseNotAnInteger(text);
  }
  const uint32_t bits = static_cast<uint32_t>(negative ? 0u - value : value);
  return static_cast<int>(static_cast<int32_t>(bits));
}

std::string IntToStr(int value) { return std::to_string(value); }

std::string ExtractFilePath(const std::string& fileName) {
  const std::size_t last = fileName.find_last_of("\\:");
  // The separator stays: "C:\dir\a.txt" gives "C:\dir\", and "C:a.txt" gives "C:".
  return last == std::string::npos ? std::string() : fileName.substr(0, last + 1);
}
