// The second reading of a HEX file: bank map and warnings of a few files, the reason
// for each refusal, and agreement with the loader on the image.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HexGen.h"
#include "ImageFixture.h"
#include "TestFiles.h"
#include "firmware/HexAnalysis.h"
#include "firmware/Sha256.h"
#include "firmware/uCmd.h"
#include "platform/vcl/Classes.h"

namespace {

TStringList Lines(const std::string& text) {
  TStringList lines;
  lines.SetText(text.data(), text.size());
  return lines;
}

// Keeps the order of Warnings(), so comparing the result with a whole vector also fails on an
// extra, missing or reordered warning.
std::vector<std::string> Messages(const HexAnalysis& analysis) {
  std::vector<std::string> messages;
  for (const HexWarning& warning : analysis.Warnings()) messages.push_back(warning.message);
  return messages;
}

TEST(HexAnalysis, SampleFirmware) {
  const HexAnalysis analysis(Lines(hexgen::SampleFirmware()));
  ASSERT_TRUE(analysis.Complete());
  const auto& banks = analysis.Banks();
  // bytesSet counts the whole bank and blockBytesSet the part from 0xF000 up; the difference is
  // what the warnings report. Bank 0 has 0x140 - 0x100 = 64 bytes below the block, and bank 31 has
  // 0x30 - 0x20 = 16.
  EXPECT_EQ(banks[0].bytesSet, 0x40u + 0x100u);
  EXPECT_EQ(banks[0].blockBytesSet, 0x100u);
  EXPECT_EQ(banks[1].bytesSet, 0x30u);
  EXPECT_EQ(banks[1].blockBytesSet, 0u);
  // Bank 5 has data in its block and gets no warning below, so nothing of it may lie under 0xF000.
  EXPECT_EQ(banks[5].blockBytesSet, 0x80u);
  EXPECT_EQ(banks[31].bytesSet, 0x30u);
  EXPECT_EQ(banks[31].blockBytesSet, 0x20u);
  EXPECT_EQ(banks[2].bytesSet, 0u);
  EXPECT_EQ(
      Messages(analysis),
      (std::vector<std::string>{
          "bank 0: 64 bytes below 0xF000 are never sent: 0x000000 to 0x00003F, from lines 2 to 5",
          "bank 1: 48 bytes below 0xF000 are never sent: 0x018000 to 0x01802F, from lines 15 to 17",
          "bank 31: 16 bytes below 0xF000 are never sent: 0x1F1000 to 0x1F100F, from line 28"}));
}

TEST(HexAnalysis, EveryWarningTheLoaderLetsThrough) {
  const std::string text =
      ";00 a comment\r\n"         // 1: skipped
      ":020000040103F6\r\n"       // 2: 0x0103 selects bank 3
      ":0100000055AA\r\n"         // 3: bank 3 offset 0 = 0x55
      ":0100000011EE\r\n"         // 4: ... then 0x11
      "\r\n"                      // 5: empty, skipped without a word
      ":00000001FF\r\n"           // 6: end of file
      ":020000040A\r\n"           // 7: cut short, selects bank 10
      ":01F00000AA65\r\n"         // 8: bank 10 block byte 0
      "x00 another comment\r\n";  // 9: skipped
  const HexAnalysis analysis(Lines(text));
  ASSERT_TRUE(analysis.Complete());
  EXPECT_EQ(
      Messages(analysis),
      (std::vector<std::string>{
          "2 lines skipped (not beginning with ':'), the first at line 1",
          "line 7: extended linear address record cut short (2 of 4 digits); it selects bank 10",
          "line 2: extended linear address 0x0103 has bits above the bank number; it selects bank "
          "3",
          "image offset 0x030000 written twice with different values: 0x55 by line 3, then 0x11 by "
          "line 4",
          "2 records after the end-of-file record of line 6, the first at line 7; the loader reads "
          "them all the same",
          "bank 3: 1 byte below 0xF000 is never sent: 0x030000, from lines 3 to 4",
      }));
  // Index 3 is the overwrite in the list above. firstLine is the line that set the old value and
  // line the one that replaced it; the image keeps the later value, as the last check shows.
  const HexWarning& twice = analysis.Warnings()[3];
  EXPECT_EQ(twice.kind, HexWarning::Kind::ByteWrittenTwice);
  EXPECT_EQ(twice.firstLine, 3);
  EXPECT_EQ(twice.line, 4);
  EXPECT_EQ(twice.offset, 0x30000u);
  EXPECT_EQ(analysis.Banks()[10].blockBytesSet, 1u);
  EXPECT_EQ(analysis.Image().Byte(0x30000), 0x11);
}

TEST(HexAnalysis, NothingForTheDevice) {
  // Selecting bank 32 is accepted in itself. Its data would start at 32 * 0x10000 = 0x200000, just
  // past the image, so the reading stops at the second line, index 1.
  const HexAnalysis analysis(Lines(":020000040020DA\r\n:0100000055AA\r\n"));  // bank 32: refused
  EXPECT_FALSE(analysis.Complete());
  EXPECT_EQ(analysis.StoppedAt(), 1);

  // The data comes before the selection and so lands in bank 0. No data follows the selection of
  // bank 64, so that bank causes a warning and no refusal.
  const HexAnalysis belowOnly(Lines(":0100000055AA\r\n:020000040040BA\r\n"));
  ASSERT_TRUE(belowOnly.Complete());
  EXPECT_EQ(Messages(belowOnly),
            (std::vector<std::string>{
                "line 2: extended linear address 0x0040 has bits above the bank number; it selects "
                "bank 64, which does not exist",
                "no end-of-file record",
                "bank 0: 1 byte below 0xF000 is never sent: 0x000000, from line 1",
                "no data in any download block: the device would get zeros only"}));
}

// What is never sent is named so that the linker script can be mended: the merged
// runs of the bank (the first three, then how many more) and the lines that set them;
// a record that runs on into the block counts with its bytes below it.
TEST(HexAnalysis, DataBelowTheBlockNamesItsRangesAndLines) {
  const HexAnalysis analysis(Lines(
      ":020000040002F8\r\n:0100000001FE\r\n:0100100002ED\r\n:0100200003DC\r\n:0100300004CB\r\n:"
      "020040000506B3\r\n:020042000708AD\r\n:04EFFE0009090909EB\r\n:00000001FF\r\n"));
  ASSERT_TRUE(analysis.Complete());
  ASSERT_EQ(analysis.Warnings().size(), 1u);
  const HexWarning& warning = analysis.Warnings()[0];
  EXPECT_EQ(warning.kind, HexWarning::Kind::DataBelowBlock);
  EXPECT_EQ(warning.bank, 2);
  EXPECT_EQ(warning.count, 10u);
  EXPECT_EQ(warning.line, 2);
  EXPECT_EQ(warning.message,
            "bank 2: 10 bytes below 0xF000 are never sent: 0x020000, 0x020010, 0x020020 and 3 "
            "more ranges, from lines 2 to 8");
}

// Bytes set again with another value are named by their merged ranges and the lines
// that set them again; a byte set again with the same value is no such byte.
TEST(HexAnalysis, BytesWrittenTwiceNameTheirRangesAndLines) {
  const HexAnalysis analysis(
      Lines(":1000000000000000000000000000000000000000F0\r\n:0400020001010101F6\r\n:"
            "03000800000202F1\r\n:0100200005DA\r\n:0100200006D9\r\n"));
  ASSERT_TRUE(analysis.Complete());
  // Searched for by kind, because this text has no end-of-file record and all its data lies below
  // the block, so other warnings stand beside this one.
  const HexWarning* twice = nullptr;
  for (const HexWarning& warning : analysis.Warnings()) {
    if (warning.kind == HexWarning::Kind::ByteWrittenTwice) twice = &warning;
  }
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->count, 7u);
  EXPECT_EQ(twice->message,
            "image offset 0x000002 written twice with different values: 0x00 by line 1, then 0x01 "
            "by line 2 (7 bytes so in all: 0x000002 to 0x000005, 0x000009 to 0x00000A, 0x000020, "
            "by lines 2 to 5)");
}

// Adds nothing to ImageTest; it gives the tests a suite name of their own and passes on
// ClearImage.
class AnalysisBesideTheLoader : public ImageTest {};

// Whatever the loader takes, the analysis reads to the same image.
TEST_F(AnalysisBesideTheLoader, SameImageAsTheLoader) {
  testfiles::TempDir dir;
  // The first three are whole images. The fourth stores a record across the edge of bank 0 and
  // ends in a data field that is a tab. The fifth selects bank 10 with a value cut short, and its
  // last line has type 0x0A, which is no data, end or address record.
  const std::string files[] = {
      hexgen::SampleFirmware(), hexgen::SparseImage(), hexgen::FullImage(),
      ":10FFF800101112131415161718191A1B1C1D1E1F81\r\n:0100000055AA\r\n:01000000\t",
      ":0100000055AA\r\n:0100000011EE\r\n:020000040A\r\n:01F0000aAA5b\r\n"};
  for (const std::string& text : files) {
    // SetUp runs once for the whole test, not for each file. Without this call the bytes and the
    // selected bank of one file would carry over into the next and spoil the comparison.
    ClearImage();
    const std::string file = dir.File("f.hex");
    testfiles::WriteBytes(file, text);
    // Stays 0 when FetchFwCode raises, so a conversion error counts as a file not loaded, just
    // like a refusal by return value.
    int loaded = 0;
    try {
      loaded = FetchFwCode(file, ProgressStub, 0);
    } catch (const EConvertError&) {
    }
    const HexAnalysis analysis(Lines(text));
    EXPECT_EQ(analysis.Complete(), loaded == 1) << text.substr(0, 80);
    // Compared for refused files too: both readers must have got equally far in selecting banks.
    EXPECT_EQ(analysis.SelectedBank(), unsigned{HexUpperAddress}) << text.substr(0, 80);
    // After a refusal FwImage may hold part of the refused line, since the loader stores data
    // bytes before it tests the checksum, so the digests are compared for complete loads only.
    if (loaded == 1) {
      EXPECT_EQ(analysis.ImageDigest(), Sha256::Of(FwImage, kImageSize)) << text.substr(0, 80);
    }
  }
}

TEST(ExplainRefusal, UsesTheBankSelectedBeforeTheLine) {
  const TStringList lines = Lines(
      ":020000040005F5\r\n:00000001FF\r\n:020000040020DA\r\n:"
      "10FFF0000000000000000000000000000000000000F1\r\n");
  const HexRefusal refusal = ExplainRefusal(lines, 3, nullptr);
  EXPECT_EQ(refusal.kind, HexRefusal::Kind::PastImage);
  EXPECT_EQ(refusal.reason, "line 4: data at 0x20FFF0 is past the 2 MiB image");
}

TEST(ExplainRefusal, KeepsTheLoadersMessageForAConversionError) {
  const TStringList lines = Lines(":0100000055AA\r\n:02000004ZZZZF5\r\n");
  const std::string raised = "'0xZZZZ' is not a valid integer value";
  const HexRefusal refusal = ExplainRefusal(lines, 1, &raised);
  EXPECT_EQ(refusal.kind, HexRefusal::Kind::NotHex);
  // Columns count from 1 with the ':' as column 1: count in 2 and 3, address in 4 to 7, type in 8
  // and 9, so the bank value starts at 10.
  EXPECT_EQ(refusal.column, 10);
  EXPECT_EQ(refusal.reason, "line 2, column 10: '0xZZZZ' is not a valid integer value");
}

}  // namespace

namespace {

// A row: a file's bytes and what they tell before any line is read. The line and
// column of a NUL are counted as the loader splits lines (CR, LF, CR LF; LF CR is
// two line ends).
struct TextCase {
  const char* name;
  std::string bytes;
  bool binary;
  bool byteOrderMark;
  int32_t nulLine;  // 0: no NUL
  // Counts from 1, so 1 means that the NUL directly follows a line end or starts the file.
  int nulColumn;
  // Leaves out the NUL itself: 4096 zeros give 4095.
  std::size_t bytesAfterNul;
  std::size_t recordsAfterNul;
};

const TextCase kTexts[] = {
    {"PlainHex", ":0100000055AA\r\n:00000001FF\r\n", false, false, 0, 0, 0, 0},
    {"NulAfterLineThreeCrLf",
     std::string(":0100000055AA\r\n:0100000055AA\r\n:0100000055AA\r\n\0:00000001FF\r\n", 59), false,
     false, 4, 1, 13, 1},
    {"NulInsideALineLf", std::string(":01000\0000055AA\n:00000001FF\n", 27), false, false, 1, 7, 20,
     1},
    {"NulAfterLfCr", std::string(":00000001FF\n\r\0", 14), false, false, 3, 1, 0, 0},
    {"NulAfterCrOnly", std::string(":b\r:d\r\0:x", 9), false, false, 3, 1, 2, 1},
    {"ZerosOnly", std::string(4096, '\0'), true, false, 1, 1, 4095, 0},
    {"ByteOrderMark", "\xEF\xBB\xBF:00000001FF\r\n", false, true, 0, 0, 0, 0},
    {"RawBinary",
     std::string("\x12\x34\x56\x78\x9A\xBC\xDE\xF0\x01\x02\x03\x04\x05\x06\x07\x08", 16), true,
     false, 0, 0, 0, 0},
    {"Elf",
     std::string("\x7F"
                 "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0",
                 16),
     true, false, 1, 8, 8, 0},
    {"TextWithFewControlBytes", "ab\x01" + std::string(100, 'x'), false, false, 0, 0, 0, 0},
};

TEST(HexFileText, WhereTheTextEndsAndWhatTheFileIs) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.name);
    const HexFileText facts = ExamineHexFileText(c.bytes);
    EXPECT_EQ(facts.size, c.bytes.size());
    EXPECT_EQ(facts.binary, c.binary);
    EXPECT_EQ(facts.byteOrderMark, c.byteOrderMark);
    EXPECT_EQ(facts.endsAtNul, c.nulLine > 0);
    EXPECT_EQ(facts.nulLine, c.nulLine);
    EXPECT_EQ(facts.nulColumn, c.nulColumn);
    EXPECT_EQ(facts.bytesAfterNul, c.bytesAfterNul);
    EXPECT_EQ(facts.recordsAfterNul, c.recordsAfterNul);
    if (c.nulLine > 0) {
      // The NUL is at the offset its line and column say, and the loader's lines end there.
      EXPECT_EQ(c.bytes[facts.nulOffset], '\0');
      TStringList lines;
      lines.SetText(c.bytes.data(), c.bytes.size());
      // The count may be one less than nulLine, as a NUL in column 1 leaves no characters for a
      // line of its own.
      EXPECT_LE(lines.Count(), c.nulLine);
      // With the NUL in column 7 the line must keep the 6 characters before it.
      if (c.nulColumn > 1) {
        EXPECT_EQ(lines.Line(c.nulLine - 1).size(), static_cast<std::size_t>(c.nulColumn - 1));
      }
    }
  }
}

TEST(HexFileText, AnalysisWarnsFirstOfTheBinaryFileAndTheNul) {
  const std::string zeros(4096, '\0');
  TStringList lines;
  lines.SetText(zeros.data(), zeros.size());
  // The facts come from the raw bytes, as the list of lines ends at the NUL and can tell nothing
  // of what follows it.
  const HexAnalysis analysis(lines, ExamineHexFileText(zeros));
  ASSERT_GE(analysis.Warnings().size(), 2u);
  const HexWarning& binary = analysis.Warnings()[0];
  EXPECT_EQ(binary.kind, HexWarning::Kind::BinaryFile);
  EXPECT_NE(binary.message.find("objcopy -I binary -O ihex fw.bin fw.hex"), std::string::npos)
      << binary.message;
  const HexWarning& nul = analysis.Warnings()[1];
  EXPECT_EQ(nul.kind, HexWarning::Kind::TextEndsAtNul);
  EXPECT_EQ(nul.message,
            "the text ends at a NUL byte at line 1, column 1: the loader ignores it and the 4,095 "
            "bytes after it");
  EXPECT_EQ(nul.line, 1);
  EXPECT_EQ(nul.column, 1);
  // The field holds the plain number; only the message puts a comma in it.
  EXPECT_EQ(nul.count, 4095u);

  const std::string one(":00000001FF\r\n\0\0", 15);
  EXPECT_EQ(ExamineHexFileText(one).NulMessage(),
            "the text ends at a NUL byte at line 2, column 1: the loader ignores it and the 1 byte "
            "after it");
}

}  // namespace
