// diff as a release reviewer runs it: which download blocks two files send
// differently, bytes that differ below the blocks counted apart, and its exit codes.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliRun.h"
#include "TestFiles.h"

namespace {

using clitest::Record;
using clitest::Updatefw;
using testfiles::TempDir;
using testfiles::WriteBytes;

// A file with data in bank 5: four bytes in its block at 0xF010, two below it at 0x1000,
// and in bank 0 one byte at the block's last offset.
std::string Firmware(std::vector<unsigned> block, std::vector<unsigned> low, unsigned last = 0x5A) {
  // The byte of bank 0 comes first, while no type 04 record has chosen a bank yet. Record(4, 0,
  // {0, 5}) then moves what follows to bank 5, so 0xF010 lands at image offset 0x05F010 and 0x1000
  // at 0x051000. After that record, 0xFFFF would fall in bank 5 as well.
  return Record(0, 0xFFFF, {last}) + "\r\n" + Record(4, 0, {0, 5}) + "\r\n" +
         Record(0, 0xF010, block) + "\r\n" + Record(0, 0x1000, low) + "\r\n" + Record(1, 0, {}) +
         "\r\n";
}

// What diff must report for newFile against the one old file. sentBytes also decides the verdict:
// at 0 the test expects sent_identical and equal digests of the sent data, whatever unsentBytes
// is.
struct DiffCase {
  const char* name;
  std::string newFile;
  int code;
  int blocksChanged;
  int sentBytes;
  int unsentBytes;
  int changedBank;  // -1: none
  // Counted from the block's start at 0xF000, not from the bank's; not looked at when changedBank
  // is -1.
  int firstOffset;
};

TEST(Diff, ReportsWhatTheDeviceGetsDifferently) {
  TempDir dir;
  const std::string old = dir.File("old.hex");
  WriteBytes(old, Firmware({1, 2, 3, 4}, {9, 9}));
  // Worked for the third case: {1, 2, 7, 8} against {1, 2, 3, 4} at 0xF010 differs at 0xF012 and
  // 0xF013, so two bytes, the first at 0xF012 - 0xF000 = 0x12. The last case differs at 0x1001 of
  // bank 5 and still exits with 0.
  const std::vector<DiffCase> cases = {
      {"identical", Firmware({1, 2, 3, 4}, {9, 9}), 0, 0, 0, 0, -1, 0},
      // the same bytes through other records: what is loaded is compared, not the text
      {"same bytes, other records",
       Record(4, 0, {0, 5}) + "\n" + Record(0, 0xF010, {1, 2}) + "\n" + Record(0, 0xF012, {3, 4}) +
           "\n" + Record(0, 0x1000, {9, 9}) + "\n" + Record(4, 0, {0, 0}) + "\n" +
           Record(0, 0xFFFF, {0x5A}) + "\n",
       0, 0, 0, 0, -1, 0},
      {"one block differs", Firmware({1, 2, 7, 8}, {9, 9}), 74, 1, 2, 0, 5, 0x12},
      {"last byte of block 0", Firmware({1, 2, 3, 4}, {9, 9}, 0x5B), 74, 1, 1, 0, 0, 0xFFF},
      {"only below the blocks", Firmware({1, 2, 3, 4}, {9, 8}), 0, 0, 0, 1, -1, 0},
  };
  for (const DiffCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string changed = dir.File("new.hex");
    WriteBytes(changed, test.newFile);
    const clitest::Result result = Updatefw({"diff", "--json", old, changed});
    ASSERT_EQ(result.code, test.code) << result.out << result.err;
    const auto objects = result.Objects();
    ASSERT_EQ(objects.size(), 1u);
    const nlohmann::json& diff = objects[0]["diff"];
    EXPECT_EQ(diff["sent_identical"], test.sentBytes == 0);
    EXPECT_EQ(diff["blocks_changed"], test.blocksChanged);
    EXPECT_EQ(diff["sent_bytes_differ"], test.sentBytes);
    EXPECT_EQ(diff["unsent_bytes_differ"], test.unsentBytes);
    EXPECT_EQ(diff["sha256"]["old_sent"] == diff["sha256"]["new_sent"], test.sentBytes == 0);
    ASSERT_EQ(diff["banks"].size(), 32u);
    for (int b = 0; b < 32; ++b) {
      const nlohmann::json& bank = diff["banks"][static_cast<std::size_t>(b)];
      EXPECT_EQ(bank["bank"], b);
      const bool isChanged = b == test.changedBank;
      EXPECT_EQ(bank["block_changed"], isChanged) << b;
      // In the case below the blocks bank 5 does differ, yet its two CRCs must be equal: they
      // stand for the block, not for the whole bank.
      EXPECT_EQ(bank["old_crc32"] != bank["new_crc32"], isChanged) << b;
      if (isChanged) {
        EXPECT_EQ(bank["bytes_differ"], test.sentBytes);
        EXPECT_EQ(bank["first_offset"], test.firstOffset);
      } else {
        EXPECT_EQ(bank["bytes_differ"], 0);
        // Null and not 0, because 0 would name the block's first byte.
        EXPECT_TRUE(bank["first_offset"].is_null());
      }
      EXPECT_EQ(bank["unsent_bytes_differ"], b == 5 ? test.unsentBytes : 0) << b;
    }
    // The text says the same, and ends with the exit line.
    const clitest::Result text = Updatefw({"diff", old, changed});
    EXPECT_EQ(text.code, test.code);
    EXPECT_NE(text.out.find(test.sentBytes == 0 ? "sent      identical" : "block of 32"),
              std::string::npos)
        << text.out;
    // The changed bank's row names the image offset of its first differing byte.
    if (test.changedBank >= 0) {
      char first[16];
      // For bank 5 this is 0x50000 + 0xF000 + 0x12, printed as 0x05F012. With the four spaces and
      // the NUL it takes 13 of the 16 chars.
      std::snprintf(first, sizeof first, "  0x%06X  ",
                    test.changedBank * 0x10000 + 0xF000 + test.firstOffset);
      EXPECT_NE(text.out.find(first), std::string::npos) << text.out;
    }
    EXPECT_EQ(text.LastLine(), test.code == 0
                                   ? "exit 0: success"
                                   : "exit 74: the two files send different data (diff: a "
                                     "download block differs)");
  }
}

TEST(Diff, EitherFileRefusedGivesItsReason) {
  TempDir dir;
  const std::string good = dir.File("good.hex"), refused = dir.File("refused.hex");
  WriteBytes(good, Firmware({1}, {2}));
  WriteBytes(refused, ":0100000055AA\r\n:01000000G1AA\r\n");
  // Both orders, so that the message has to name the file that was refused and not simply the
  // first or the second.
  for (const auto& args : std::vector<std::vector<std::string>>{{good, refused}, {refused, good}}) {
    const clitest::Result result = Updatefw({"diff", args[0], args[1]});
    EXPECT_EQ(result.code, 65);
    EXPECT_NE(result.err.find(refused + ": line 2, column 10: '0xG1' is not a valid integer value"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(result.out.find("bank") == std::string::npos) << result.out;
  }
  const clitest::Result missing = Updatefw({"diff", good, dir.File("missing.hex")});
  EXPECT_EQ(missing.code, 15) << missing.err;
  const clitest::Result json = Updatefw({"diff", "--json", good, refused});
  EXPECT_EQ(json.code, 65);
  ASSERT_EQ(json.Objects().size(), 1u);
  EXPECT_EQ(json.Objects()[0]["type"], "error");
  EXPECT_EQ(json.Objects()[0]["error"]["line"], 2);
}

}  // namespace
