// The SCSI names the failure reports use, and the sense decoder: our table against
// the standard names (on Linux, sg3_utils' own library is the reference), and the
// sense formats a device or a platform can leave behind.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scsi/Sense.h"

#if UPDATEFW_HAVE_SG_LIB
#include <scsi/sg_lib.h>
#endif

namespace {

TEST(ScsiNamesTest, StatusNames) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x00, "GOOD"},        {0x02, "CHECK CONDITION"},      {0x04, "CONDITION MET"},
      {0x08, "BUSY"},        {0x18, "RESERVATION CONFLICT"}, {0x28, "TASK SET FULL"},
      {0x30, "ACA ACTIVE"},  {0x40, "TASK ABORTED"},         {0x01, "status 0x01"},
      {0x03, "status 0x03"}, {0x22, "status 0x22"},          {0xff, "status 0xff"},
  };
  for (const auto& [status, name] : cases) EXPECT_EQ(scsi::StatusName(status), name) << int{status};
}

// A sense key has four bits, and a larger value must not be cut down to fit: 0x25 masked with 0x0F
// would be 5 and wrongly read "Illegal Request". Such values show their number instead.
TEST(ScsiNamesTest, SenseKeyNames) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x0, "No Sense"},        {0x2, "Not Ready"},       {0x3, "Medium Error"},
      {0x4, "Hardware Error"},  {0x5, "Illegal Request"}, {0x6, "Unit Attention"},
      {0x7, "Data Protect"},    {0xB, "Aborted Command"}, {0xF, "Completed"},
      {0x10, "sense key 0x10"}, {0x25, "sense key 0x25"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(scsi::SenseKeyName(key), name) << int{key};
}

// What a firmware download meets must have its name, not its numbers.
TEST(ScsiNamesTest, KnowsTheCodesOfADownload) {
  const std::vector<std::pair<uint8_t, uint8_t>> needed = {
      {0x00, 0x00}, {0x04, 0x00}, {0x04, 0x01}, {0x04, 0x02}, {0x04, 0x03}, {0x04, 0x04},
      {0x04, 0x07}, {0x04, 0x09}, {0x04, 0x0A}, {0x04, 0x0B}, {0x04, 0x0C}, {0x04, 0x1E},
      {0x04, 0x1F}, {0x04, 0x22}, {0x05, 0x00}, {0x08, 0x00}, {0x08, 0x01}, {0x08, 0x02},
      {0x08, 0x03}, {0x0C, 0x00}, {0x0C, 0x02}, {0x0C, 0x08}, {0x1A, 0x00}, {0x20, 0x00},
      {0x24, 0x00}, {0x25, 0x00}, {0x26, 0x00}, {0x26, 0x01}, {0x26, 0x02}, {0x27, 0x00},
      {0x28, 0x00}, {0x29, 0x00}, {0x29, 0x01}, {0x29, 0x02}, {0x29, 0x03}, {0x29, 0x04},
      {0x29, 0x05}, {0x29, 0x06}, {0x29, 0x07}, {0x2C, 0x00}, {0x3A, 0x00}, {0x3A, 0x01},
      {0x3A, 0x02}, {0x3A, 0x03}, {0x3A, 0x04}, {0x3E, 0x00}, {0x3E, 0x01}, {0x3E, 0x02},
      {0x3F, 0x00}, {0x3F, 0x01}, {0x3F, 0x03}, {0x44, 0x00}, {0x4B, 0x00}, {0x5D, 0x00},
  };
  for (const auto& [asc, ascq] : needed) {
    // For a pair that is missing from the table, AscAscqName gives the two numbers, so the failure
    // message tells which entry to add.
    EXPECT_TRUE(scsi::IsKnownAscAscq(asc, ascq)) << scsi::AscAscqName(asc, ascq);
  }
  // These spellings are pinned in every build, while the comparison with sg3_utils is compiled
  // only where that library is available.
  EXPECT_EQ(scsi::AscAscqName(0x24, 0x00), "Invalid field in cdb");
  EXPECT_EQ(scsi::AscAscqName(0x20, 0x00), "Invalid command operation code");
  EXPECT_EQ(scsi::AscAscqName(0x3A, 0x00), "Medium not present");
  EXPECT_EQ(scsi::AscAscqName(0x29, 0x00), "Power on, reset, or bus device reset occurred");
  EXPECT_EQ(scsi::AscAscqName(0x3F, 0x01), "Microcode has been changed");
}

// Neighbours of known codes and the vendor-specific range have no name of ours.
TEST(ScsiNamesTest, UnknownCodesShowTheirNumbers) {
  const std::pair<uint8_t, uint8_t> unknown[] = {
      {0x24, 0x7F}, {0x04, 0xFF}, {0x80, 0x01}, {0xFF, 0xFF}, {0x3A, 0x05}};
  for (const auto& [asc, ascq] : unknown) EXPECT_FALSE(scsi::IsKnownAscAscq(asc, ascq));
  EXPECT_EQ(scsi::AscAscqName(0x80, 0x01), "ASC 0x80, ASCQ 0x01");
  EXPECT_EQ(scsi::AscAscqName(0x24, 0x7f), "ASC 0x24, ASCQ 0x7f");
}

#if UPDATEFW_HAVE_SG_LIB
// Every name we have is the one sg3_utils prints.
TEST(ScsiNamesTest, EveryNameIsTheStandardOne) {
  char reference[256];
  for (int key = 0; key < 16; ++key) {
    sg_get_sense_key_str(key, sizeof reference, reference);
    EXPECT_EQ(scsi::SenseKeyName(static_cast<uint8_t>(key)), reference) << key;
  }
  const std::string prefix = "Additional sense: ";
  int named = 0;
  for (int asc = 0; asc < 256; ++asc) {
    for (int ascq = 0; ascq < 256; ++ascq) {
      if (!scsi::IsKnownAscAscq(static_cast<uint8_t>(asc), static_cast<uint8_t>(ascq))) continue;
      ++named;
      sg_get_asc_ascq_str(asc, ascq, sizeof reference, reference);
      std::string expected = reference;
      if (expected.compare(0, prefix.size(), prefix) == 0) expected.erase(0, prefix.size());
      EXPECT_EQ(scsi::AscAscqName(static_cast<uint8_t>(asc), static_cast<uint8_t>(ascq)), expected)
          << std::hex << asc << "/" << ascq;
    }
  }
  EXPECT_GT(named, 0);  // the loop did look at the table
}
#endif

// ---- decoding sense data -------------------------------------------------------------

struct SenseCase {
  const char* name;
  // The size of the vector is the length handed to the decoder, so a cut-off reply is written as a
  // short vector.
  std::vector<uint8_t> bytes;
  // An empty {} here is a default SenseInfo: data that cannot be decoded must leave all five
  // compared fields at their defaults, not just the valid flag.
  scsi::SenseInfo expected;
};

// The response code is expected without the top bit of byte 0, so an input of 0xF0 pairs with 0x70
// here and 0xF3 with 0x73.
scsi::SenseInfo Valid(uint8_t responseCode, uint8_t key, uint8_t asc, uint8_t ascq) {
  return scsi::SenseInfo{true, responseCode, key, asc, ascq};
}

// Lays out fixed-format sense data, with the key in byte 2, the additional length in byte 7, the
// ASC in byte 12 and the ASCQ in byte 13. The size must be at least 8, since byte 7 is written
// unchecked. The last two are dropped when they do not fit: size 13 keeps the ASC and loses the
// ASCQ.
std::vector<uint8_t> Fixed(uint8_t first, uint8_t keyByte, uint8_t additionalLength, uint8_t asc,
                           uint8_t ascq, std::size_t size = 18) {
  std::vector<uint8_t> bytes(size, 0);
  bytes[0] = first;
  bytes[2] = keyByte;
  bytes[7] = additionalLength;
  if (size > 12) bytes[12] = asc;
  if (size > 13) bytes[13] = ascq;
  return bytes;
}

TEST(DecodeSenseTest, FormatsAndLengths) {
  const SenseCase cases[] = {
      {"fixed, current", Fixed(0x70, 0x05, 10, 0x24, 0x00), Valid(0x70, 0x5, 0x24, 0x00)},
      {"fixed with the VALID bit", Fixed(0xF0, 0x03, 10, 0x0C, 0x02), Valid(0x70, 0x3, 0x0C, 0x02)},
      {"fixed, deferred", Fixed(0x71, 0x06, 10, 0x29, 0x01), Valid(0x71, 0x6, 0x29, 0x01)},
      {"flags above the key", Fixed(0x70, 0xE2, 10, 0x04, 0x01), Valid(0x70, 0x2, 0x04, 0x01)},
      {"in the 32-byte area of a request", Fixed(0x70, 0x04, 10, 0x44, 0x00, 32),
       Valid(0x70, 0x4, 0x44, 0x00)},
      {"descriptor, current", {0x72, 0x02, 0x04, 0x01, 0, 0, 0, 0}, Valid(0x72, 0x2, 0x04, 0x01)},
      {"descriptor, deferred, 4 bytes", {0xF3, 0x0B, 0x47, 0x00}, Valid(0x73, 0xB, 0x47, 0x00)},
      // The additional length rules over bytes that happen to be in the buffer.
      {"fixed, additional length 4", Fixed(0x70, 0x06, 4, 0x29, 0x00, 24), Valid(0x70, 0x6, 0, 0)},
      {"fixed, additional length 0", Fixed(0x70, 0x03, 0, 0, 0, 8), Valid(0x70, 0x3, 0, 0)},
      {"fixed, cut after the ASC", Fixed(0x70, 0x05, 10, 0x26, 0x02, 13),
       Valid(0x70, 0x5, 0x26, 0)},
      {"fixed, only the key", {0x70, 0x00, 0x02}, Valid(0x70, 0x2, 0, 0)},
      {"fixed, cut before the key", {0x70, 0x00}, {}},
      {"descriptor, only the response code", {0x72}, {}},
      {"descriptor, the response code and the key", {0x72, 0x05}, {}},  // as sg3_utils: too short
      {"descriptor, no ASCQ", {0x72, 0x05, 0x20}, Valid(0x72, 0x5, 0x20, 0)},
      {"empty", {}, {}},
      {"all zero, as a call that wrote none", std::vector<uint8_t>(32, 0), {}},
      {"vendor-specific format", Fixed(0x7F, 0x05, 10, 0x24, 0x00), {}},
      {"not a response code", Fixed(0x45, 0x05, 10, 0x24, 0x00), {}},
      {"garbage", std::vector<uint8_t>(32, 0xA5), {}},
  };
  for (const SenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const scsi::SenseInfo info = scsi::DecodeSense(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(info.valid, c.expected.valid);
    EXPECT_EQ(info.responseCode, c.expected.responseCode);
    EXPECT_EQ(info.key, c.expected.key);
    EXPECT_EQ(info.asc, c.expected.asc);
    EXPECT_EQ(info.ascq, c.expected.ascq);
  }
  EXPECT_FALSE(scsi::DecodeSense(nullptr, 18).valid);
}

}  // namespace
