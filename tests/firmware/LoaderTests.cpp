// Whole files through FetchFwCode: line splitting, progress, results, errors, blocks.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HexGen.h"
#include "ImageFixture.h"
#include "TestFiles.h"
#include "firmware/uCmd.h"
#include "platform/vcl/Classes.h"

namespace {

using testfiles::TempDir;
using testfiles::WriteBytes;

using Call = std::array<int32_t, 3>;
std::vector<Call> gProgressCalls;

void RecordProgress(int32_t stage, int32_t lineCount, int32_t lineIndex) {
  gProgressCalls.push_back({stage, lineCount, lineIndex});
}

class Loader : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    gProgressCalls.clear();
  }

  // Writes the text as a file and loads it.
  int Load(const std::string& text) {
    const std::string file = dir_.File("firmware.hex");
    WriteBytes(file, text);
    return FetchFwCode(file, RecordProgress, 0);
  }

  // The progress calls of a file of lineCount lines whose lines up to lastIndex were parsed.
  static std::vector<Call> Calls(int32_t lineCount, int32_t lastIndex) {
    std::vector<Call> calls;
    for (int32_t i = 0; i <= lastIndex; ++i) calls.push_back({6, lineCount, i});
    return calls;
  }

  TempDir dir_;
};

TEST_F(Loader, EmptyFileLoadsWithOneProgressCall) {
  EXPECT_EQ(Load(""), 1);
  EXPECT_EQ(gProgressCalls, Calls(0, 0));
  EXPECT_TRUE(BlocksAllZero());
}

TEST_F(Loader, EndOfFileOnly) {
  EXPECT_EQ(Load(":00000001FF\r\n"), 1);
  EXPECT_EQ(gProgressCalls, Calls(1, 1));
  EXPECT_TRUE(BlocksAllZero());
}

TEST_F(Loader, CutsTheTopOfEveryBankIntoItsBlock) {
  const std::string text =
      ":10F00000000102030405060708090A0B0C0D0E0F88\r\n"  // bank 0, block 0 bytes 0..15
      ":10FFF800101112131415161718191A1B1C1D1E1F81\r\n"  // end of block 0, then bank 1 offset 0
      ":0100000055AA\r\n"                                // bank 0 below the block
      ":020000040005F5\r\n"
      ":10F00000000102030405060708090A0B0C0D0E0F88\r\n"  // block 5
      ":020000040103F6\r\n"                              // bank 3 (high bits dropped)
      ":01FFFF00778A\r\n"                                // last byte of block 3
      ":00000001FF\r\n";
  ASSERT_EQ(Load(text), 1);
  EXPECT_EQ(gProgressCalls, Calls(8, 8));

  std::array<std::array<uint8_t, kBlockSize>, kBankCount> expected{};
  for (int i = 0; i < 16; ++i) {
    expected[0][static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    expected[5][static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  }
  for (int i = 0; i < 8; ++i)
    expected[0][0xFF8 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(0x10 + i);
  expected[3][0xFFF] = 0x77;
  for (int b = 0; b < kBankCount; ++b) {
    EXPECT_EQ(0, std::memcmp(FwBlocks[b], expected[static_cast<std::size_t>(b)].data(), kBlockSize))
        << "block " << b;
  }
  // What reaches no block stays in the image.
  EXPECT_EQ(FwImage[0x10000], 0x18);
  EXPECT_EQ(FwImage[0x10007], 0x1F);
  EXPECT_EQ(FwImage[0], 0x55);
}

TEST_F(Loader, StartsInBankZeroWhateverWasSelectedBefore) {
  HexUpperAddress = 9;
  ASSERT_EQ(Load(":01F00000AA65\r\n"), 1);
  EXPECT_EQ(FwBlocks[0][0], 0xAA);
  EXPECT_EQ(HexUpperAddress, 0);
}

TEST_F(Loader, ReadsOnAfterTheEndOfFileRecord) {
  ASSERT_EQ(Load(":00000001FF\n:01F00000AA65\n"), 1);
  EXPECT_EQ(FwBlocks[0][0], 0xAA);
  EXPECT_EQ(gProgressCalls, Calls(2, 2));
}

TEST_F(Loader, NeedsNoEndOfFileRecord) { EXPECT_EQ(Load(":01F00000AA65"), 1); }

TEST_F(Loader, RejectedLineEndsTheLoadWithoutCuttingBlocks) {
  // Line 2 (a type-02 record) comes after the end-of-file record and still fails the load.
  EXPECT_EQ(Load(":01F00000AA65\r\n:00000001FF\r\n:021000021000DC\r\n:01F00100BB53\r\n"), 0);
  EXPECT_EQ(gProgressCalls, Calls(4, 2));
  EXPECT_EQ(FwImage[0xF000], 0xAA);  // earlier lines stay stored
  EXPECT_EQ(FwImage[0xF001], 0x00);  // later ones are not read
  EXPECT_TRUE(BlocksAllZero());
}

TEST_F(Loader, BadChecksumFailsButKeepsTheBytes) {
  EXPECT_EQ(Load(":01F00000AA66\r\n"), 0);
  EXPECT_EQ(FwImage[0xF000], 0xAA);
  EXPECT_TRUE(BlocksAllZero());
}

TEST_F(Loader, ConversionErrorLeavesTheLoad) {
  try {
    Load(":01F00000AA65\r\n:01F00100XY53\r\n:01F00200CC41\r\n");
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), "'0xXY' is not a valid integer value");
  }
  EXPECT_EQ(gProgressCalls, Calls(3, 1));
  EXPECT_EQ(FwImage[0xF000], 0xAA);
  EXPECT_EQ(FwImage[0xF002], 0x00);
  EXPECT_TRUE(BlocksAllZero());
}

TEST_F(Loader, ShortRecordLineEndsTheLoadWithTheConversionError) {
  // The checksum is missing: it is not read as zero.
  EXPECT_THROW(Load(":01F00000AA\r\n"), EConvertError);
  EXPECT_TRUE(BlocksAllZero());
}

TEST_F(Loader, MissingFileRaisesCannotOpen) {
  const std::string missing = dir_.File("missing.hex");
  HexUpperAddress = 4;
  try {
    FetchFwCode(missing, RecordProgress, 0);
    FAIL() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), "Cannot open file " + missing);
  }
  EXPECT_TRUE(gProgressCalls.empty());
  EXPECT_EQ(HexUpperAddress, 0);
}

TEST_F(Loader, SplitsLinesAsTheFileHasThem) {
  // LF CR makes an empty line (skipped, but counted); a NUL ends the text, so the bad
  // record after it is never read.
  const std::string text =
      std::string(":01F00000AA65\n\r:01F00100BB53\r:01F00200CC41\r\n") + '\0' + ":ZZ\r\n";
  ASSERT_EQ(Load(text), 1);
  EXPECT_EQ(gProgressCalls, Calls(4, 4));
  EXPECT_EQ(FwBlocks[0][0], 0xAA);
  EXPECT_EQ(FwBlocks[0][1], 0xBB);
  EXPECT_EQ(FwBlocks[0][2], 0xCC);
}

TEST_F(Loader, LongLineFailsTheLoad) {
  EXPECT_EQ(Load(":00000001FF\r\n" + std::string(":00000001FF") + std::string(189, ' ') + "\r\n"),
            0);
  EXPECT_EQ(gProgressCalls, Calls(2, 1));
}

TEST_F(Loader, RecordPastTheImageFailsTheLoad) {
  EXPECT_EQ(Load(":020000040020DA\r\n:0100000055AA\r\n"), 0);
  EXPECT_EQ(ImageBytesSet(), 0u);
  EXPECT_EQ(gProgressCalls, Calls(2, 1));
}

TEST_F(Loader, SecondLoadAfterClearingHoldsOnlyItsOwnBytes) {
  ASSERT_EQ(Load(":020000040005F5\r\n:02F00000AABBA9\r\n"), 1);
  ASSERT_EQ(FwBlocks[5][1], 0xBB);

  ClearImage();  // as the update procedure does before every load
  ASSERT_EQ(Load(":02F00000CC0042\r\n"), 1);
  EXPECT_EQ(FwBlocks[0][0], 0xCC);
  EXPECT_EQ(FwBlocks[5][0], 0x00);
  EXPECT_EQ(FwBlocks[5][1], 0x00);
  EXPECT_EQ(ImageBytesSet(), 1u);
}

TEST_F(Loader, ClearsNothingItself) {
  ASSERT_EQ(Load(":020000040005F5\r\n:02F00000AABBA9\r\n"), 1);
  ASSERT_EQ(Load(":02F00000CC0042\r\n"), 1);
  EXPECT_EQ(FwBlocks[5][0], 0xAA);  // the image still held it when the blocks were cut
  EXPECT_EQ(FwBlocks[0][0], 0xCC);
}

TEST_F(Loader, StubIgnoresTheProgress) {
  const std::string file = dir_.File("a.hex");
  WriteBytes(file, ":01F00000AA65\r\n");
  EXPECT_EQ(FetchFwCode(file, ProgressStub, 0), 1);
  EXPECT_EQ(FwBlocks[0][0], 0xAA);
}

TEST_F(Loader, LoadsTheCommittedSample) {
  const std::string committed = testfiles::ReadBytes(UPDATEFW_SAMPLE_HEX);
  ASSERT_EQ(committed, hexgen::SampleFirmware())
      << "samples/sample.hex is not what tools/make_sample_hex writes";
  ASSERT_EQ(FetchFwCode(UPDATEFW_SAMPLE_HEX, ProgressStub, 0), 1);

  // Every byte the sample sets holds its pattern value; only those bytes are set.
  struct Range {
    std::size_t begin, end;
  };
  const Range ranges[] = {{0x000000, 0x000040}, {0x00F000, 0x00F100}, {0x018000, 0x018030},
                          {0x05FF80, 0x060000}, {0x1F1000, 0x1F1010}, {0x1FF800, 0x1FF820}};
  std::vector<uint8_t> expected(kImageSize, 0);
  for (const Range& r : ranges) {
    for (std::size_t at = r.begin; at < r.end; ++at) expected[at] = hexgen::PatternByte(at);
  }
  EXPECT_EQ(0, std::memcmp(FwImage, expected.data(), kImageSize));
  for (int b = 0; b < kBankCount; ++b) {
    const uint8_t* top =
        expected.data() + static_cast<std::size_t>(b) * kBankSize + kBlockOffsetInBank;
    EXPECT_EQ(0, std::memcmp(FwBlocks[b], top, kBlockSize)) << "block " << b;
  }
  EXPECT_NE(FwBlocks[31][0x800], 0);  // the sample does reach the blocks
}

}  // namespace
