// The sparse bank image beside a flat 2 MiB model of it: stores that run across bank
// edges, overwrites, counts, searches, comparisons and the digest must be the flat
// image's, whichever banks happen to be held.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/ImageMap.h"
#include "firmware/Sha256.h"
#include "firmware/uCmd.h"

namespace {

// What ImageMap stands for: every byte and whether it was set.
struct FlatImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kImageSize, 0);
  std::vector<bool> set = std::vector<bool>(kImageSize, false);

  ImageMap::Overwrites Store(uint32_t offset, const uint8_t* data, std::size_t count) {
    ImageMap::Overwrites overwrites;
    for (std::size_t k = 0; k < count; ++k) {
      const uint32_t at = offset + static_cast<uint32_t>(k);
      if (set[at] && bytes[at] != data[k] && overwrites.count++ == 0) {
        overwrites.first = at;
        overwrites.before = bytes[at];
        overwrites.after = data[k];
      }
      bytes[at] = data[k];
      set[at] = true;
    }
    return overwrites;
  }
  uint32_t Next(uint32_t from, uint32_t end, bool value) const {
    while (from < end && set[from] != value) ++from;
    return from;
  }
  std::size_t Count(uint32_t begin, uint32_t end) const {
    std::size_t count = 0;
    for (uint32_t at = begin; at < end; ++at) count += set[at] ? 1 : 0;
    return count;
  }
};

constexpr auto kBank = static_cast<uint32_t>(kBankSize);

TEST(ImageMap, IsTheFlatImageItStandsFor) {
  ImageMap map;
  FlatImage flat;
  EXPECT_TRUE(map.SameAs(flat.bytes.data()));
  EXPECT_EQ(map.NextSet(0, static_cast<uint32_t>(kImageSize)), kImageSize);
  EXPECT_EQ(map.NextUnset(5, 9), 5u);

  // Records near the edges of banks 3, 4, 9 and 31, overlapping one another: some
  // run on into the next bank, some set bytes again with the same or another value.
  std::mt19937 random(15);
  const uint32_t edges[] = {4 * kBank, 5 * kBank, 10 * kBank, 32 * kBank - 300};
  uint8_t data[255];
  for (int n = 0; n < 400; ++n) {
    const uint32_t edge = edges[random() % 4];
    const auto count = static_cast<std::size_t>(1 + random() % 255);
    uint32_t offset = edge - 300 + static_cast<uint32_t>(random() % 600);
    if (offset + count > kImageSize) offset = static_cast<uint32_t>(kImageSize - count);
    for (std::size_t k = 0; k < count; ++k) data[k] = static_cast<uint8_t>(random() % 4);
    const ImageMap::Overwrites got = map.Store(offset, data, count),
                               want = flat.Store(offset, data, count);
    ASSERT_EQ(got.count, want.count) << n;
    if (want.count > 0) {
      ASSERT_EQ(got.first, want.first) << n;
      ASSERT_EQ(got.before, want.before) << n;
      ASSERT_EQ(got.after, want.after) << n;
    }
  }

  for (int b = 0; b < kBankCount; ++b) {
    const uint32_t start = static_cast<uint32_t>(b) * kBank;
    EXPECT_EQ(map.HoldsBank(b), flat.Count(start, start + kBank) > 0) << b;
    EXPECT_EQ(map.CountSet(start, start + kBank), flat.Count(start, start + kBank)) << b;
  }
  EXPECT_EQ(map.CountSet(0, static_cast<uint32_t>(kImageSize)),
            flat.Count(0, static_cast<uint32_t>(kImageSize)));
  EXPECT_EQ(map.CountSet(4 * kBank - 64, 4 * kBank + 64),
            flat.Count(4 * kBank - 64, 4 * kBank + 64));
  // Searches that start in a bank not held, end in the middle of one, cross edges.
  for (const uint32_t from :
       {0u, 3 * kBank + 7, 4 * kBank - 301, 4 * kBank + 250, 9 * kBank + 12345, 31 * kBank}) {
    for (const uint32_t end :
         {from + 1, from + 700, 10 * kBank + 100, static_cast<uint32_t>(kImageSize)}) {
      if (end <= from || end > kImageSize) continue;
      EXPECT_EQ(map.NextSet(from, end), flat.Next(from, end, true)) << from << " " << end;
      EXPECT_EQ(map.NextUnset(from, end), flat.Next(from, end, false)) << from << " " << end;
    }
  }
  for (uint32_t at = 4 * kBank - 310; at < 4 * kBank + 310; ++at) {
    ASSERT_EQ(map.IsSet(at), flat.set[at]) << at;
    ASSERT_EQ(map.Byte(at), flat.bytes[at]) << at;
  }
  EXPECT_EQ(map.Byte(7), 0);  // a bank not held

  EXPECT_TRUE(map.SameAs(flat.bytes.data()));
  EXPECT_EQ(map.Digest(), Sha256::Of(flat.bytes.data(), kImageSize));
  // One byte off, in a bank held and in one not held.
  for (const uint32_t at : {4 * kBank + 1, 20 * kBank + 5}) {
    std::vector<uint8_t> other = flat.bytes;
    other[at] ^= 0x80;
    EXPECT_FALSE(map.SameAs(other.data())) << at;
  }
}

TEST(ImageMap, SameBytesComparesTheBanksEitherHolds) {
  const uint8_t one[] = {0x11}, zero[] = {0x00};
  ImageMap a, b, c, d;
  a.Store(3 * kBank + 9, one, 1);
  b.Store(3 * kBank + 9, one, 1);
  c.Store(3 * kBank + 9, one, 1);
  c.Store(20 * kBank, one, 1);  // a bank the others do not hold
  d.Store(3 * kBank + 9, one, 1);
  d.Store(20 * kBank, zero, 1);  // set, but with the value a bank not held reads as
  EXPECT_TRUE(a.SameBytes(b));
  EXPECT_FALSE(a.SameBytes(c));
  EXPECT_FALSE(c.SameBytes(a));
  EXPECT_TRUE(a.SameBytes(d));  // bytes only, as two flat images compare
  EXPECT_FALSE(a.SameBytes(ImageMap()));
}

}  // namespace
