// The number formatting every layer shares: the texts the tests of the commands pin
// ("0x0A", "70 00 05", "1a2b3c4d", "12,288") come from here, so each form is checked
// against the C library's printf for the same value and width.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/NumberText.h"

namespace {

std::string Printf(const char* format, int width, uint64_t value) {
  char text[64];
  std::snprintf(text, sizeof text, format, width, static_cast<unsigned long long>(value));
  return text;
}

const std::vector<uint64_t> kValues = {0,
                                       1,
                                       9,
                                       0xA,
                                       0xF,
                                       0x10,
                                       0x7F,
                                       0xFF,
                                       0x100,
                                       0xABC,
                                       0xF000,
                                       0x1FFFFF,
                                       0xDEADBEEF,
                                       0x123456789ABCDEFull,
                                       std::numeric_limits<uint64_t>::max()};

TEST(NumberTextTest, HexAgreesWithPrintfForEveryWidthAndCase) {
  for (const uint64_t value : kValues) {
    for (int digits = 0; digits <= 18; ++digits) {
      EXPECT_EQ(Hex(value, digits), Printf("%0*llX", digits, value)) << value << " " << digits;
      EXPECT_EQ(Hex(value, digits, HexCase::Lower), Printf("%0*llx", digits, value))
          << value << " " << digits;
      EXPECT_EQ(HexNumber(value, digits), Printf("0x%0*llX", digits, value))
          << value << " " << digits;
      EXPECT_EQ(HexNumber(value, digits, HexCase::Lower), Printf("0x%0*llx", digits, value))
          << value;
      EXPECT_EQ(ZeroPadded(value, digits), Printf("%0*llu", digits, value))
          << value << " " << digits;
    }
  }
  // A record type is two digits of its low byte.
  EXPECT_EQ(HexByte(0x02), "02");
  EXPECT_EQ(HexByte(0x1AB), "AB");
}

TEST(NumberTextTest, HexBytes) {
  const uint8_t sense[] = {0x70, 0x00, 0x05, 0xAB, 0xff};
  struct Case {
    std::size_t count;
    const char* separator;
    HexCase letters;
    std::string expected;
  };
  const Case cases[] = {
      {5, " ", HexCase::Upper, "70 00 05 AB FF"},
      {5, " ", HexCase::Lower, "70 00 05 ab ff"},
      {5, "", HexCase::Lower, "700005abff"},
      {3, ":", HexCase::Upper, "70:00:05"},
      {1, " ", HexCase::Upper, "70"},  // no separator after the last byte
      {0, " ", HexCase::Upper, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HexBytes(sense, c.count, c.separator, c.letters), c.expected) << c.expected;
  EXPECT_EQ(HexBytes(nullptr, 0), "");
}

TEST(NumberTextTest, GroupedNumbersCountsAndSeconds) {
  const std::pair<uint64_t, const char*> grouped[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12288, "12,288"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {std::numeric_limits<uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const auto& [value, text] : grouped) EXPECT_EQ(GroupedNumber(value), text);
  EXPECT_EQ(Counted(1, "byte", "bytes"), "1 byte");
  EXPECT_EQ(Counted(0, "byte", "bytes"), "0 bytes");
  EXPECT_EQ(Counted(12288, "byte", "bytes"), "12,288 bytes");
  EXPECT_EQ(Seconds(0), "0.00 s");
  EXPECT_EQ(Seconds(1.004), "1.00 s");
  EXPECT_EQ(Seconds(12.345678), "12.35 s");
}

}  // namespace
