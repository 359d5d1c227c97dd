// One record line at a time: what ParseHexLine accepts, rejects, raises and stores,
// and that the analysis beside the loader reads every line alike.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImageFixture.h"
#include "firmware/HexAnalysis.h"
#include "firmware/HexRecord.h"
#include "firmware/uCmd.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"

namespace {

// A row: the line, the bank selected before it, and what must come of it: the result
// or the conversion error, the bytes that must land in FwImage (nothing else may
// change) and the bank selected afterwards.
struct LineCase {
  std::string name;
  std::string line;
  int result = 1;
  std::string error;  // the EConvertError message; empty when none is raised
  uint8_t bankBefore = 0;
  int bankAfter = -1;  // -1: as before
  std::size_t storedAt = 0;
  std::vector<uint8_t> stored;

  LineCase InBank(uint8_t bank) const {
    LineCase c = *this;
    c.bankBefore = bank;
    return c;
  }
  LineCase Stores(std::size_t at, std::vector<uint8_t> bytes) const {
    LineCase c = *this;
    c.storedAt = at;
    c.stored = std::move(bytes);
    return c;
  }
  LineCase SelectsBank(int bank) const {
    LineCase c = *this;
    c.bankAfter = bank;
    return c;
  }
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << '"' << c.line << '"'; }

LineCase Accepts(std::string name, std::string line) {
  return LineCase{std::move(name), std::move(line), 1, "", 0, -1, 0, {}};
}
LineCase Rejects(std::string name, std::string line) {
  return LineCase{std::move(name), std::move(line), 0, "", 0, -1, 0, {}};
}
LineCase Raises(std::string name, std::string line, const std::string& text) {
  return LineCase{std::move(name),
                  std::move(line),
                  0,
                  "'" + text + "' is not a valid integer value",
                  0,
                  -1,
                  0,
                  {}};
}

std::vector<uint8_t> Range(int from, int count) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(from + i));
  return bytes;
}

const std::string k94ByteRecord =
    ":5E010000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262728292"
    "A"
    "2B2C2D2E2F303132333435363738393A3B3C3D3E3F404142434445464748494A4B4C4D4E4F50515253545556575859"
    "5A5B5C5D8E";

const LineCase kLineCases[] = {
    // Data records.
    Accepts("DataByte", ":0100000055AA").Stores(0, {0x55}),
    Accepts("SixteenBytesAtTheBlock", ":10F00000000102030405060708090A0B0C0D0E0F88")
        .Stores(0xF000, Range(0, 16)),
    Accepts("DataGoesToTheSelectedBank", ":01123400AB0E").InBank(5).Stores(0x51234, {0xAB}),
    Accepts("LowerCaseDigits", ":03a0b000deadbe64").Stores(0xA0B0, {0xDE, 0xAD, 0xBE}),
    Accepts("RecordCrossingIntoTheNextBank", ":10FFF800101112131415161718191A1B1C1D1E1F81")
        .Stores(0xFFF8, Range(0x10, 16)),
    Accepts("TrailingCharactersIgnored", ":0100000055AA  ;x").Stores(0, {0x55}),
    Accepts("LongestLine199", k94ByteRecord).Stores(0x100, Range(0, 94)),
    Rejects("BadChecksumKeepsTheBytes", ":0100000055AB").Stores(0, {0x55}),
    Rejects("ChecksumWrongInBit7", ":01000000552A").Stores(0, {0x55}),  // 0xAA with bit 7 cleared
    Rejects("DataCountZero", ":00000000"),
    Rejects("DataCountZeroWithChecksum", ":0000000000"),
    // End-of-file records: the checksum is never compared.
    Accepts("EndOfFile", ":00000001FF"),
    Accepts("EndOfFileBadChecksum", ":0000000100"),
    Accepts("EndOfFileWithoutChecksum", ":00000001"),
    Accepts("EndOfFileWithCount", ":020000010000FD"),
    Accepts("EndOfFileWithCountAndGarbage", ":02000001ZZ"),
    // Extended linear address: the low 8 bits of the value select the bank.
    Accepts("SelectBank5", ":020000040005F5").InBank(9).SelectsBank(5),
    Accepts("HighBitsIgnored0103", ":020000040103F6").SelectsBank(3),
    Accepts("HighBitsIgnored0100", ":020000040100F9").InBank(7).SelectsBank(0),
    Accepts("SelectBankBadChecksum", ":02000004000500").SelectsBank(5),
    Accepts("SelectBankCountNotTested", ":01000004001FDB").SelectsBank(31),
    Accepts("SelectBank32IsAccepted", ":020000040020DA").SelectsBank(32),
    Rejects("SelectBankCountZero", ":00000004FC"),
    // Other record types fail.
    Rejects("ExtendedSegmentAddress", ":021000021000DC"),
    Rejects("StartSegmentAddress", ":0400000300000000F9"),
    Rejects("StartLinearAddress", ":0400000500000000F7"),
    Rejects("UnknownType", ":0100000655A4"),
    Rejects("CountZeroOtherType", ":00000002FE"),
    // Lines that are not records: skipped when positions 1 to 2 are hex digits.
    Accepts("EmptyLine", ""),
    Accepts("NoStartCode", "X0100000055AA"),
    Accepts("CommentWithHexPositions", "#00 comment"),
    Raises("IndentedRecord", " :0100000055AA", "0x:0"),
    Raises("TextLine", "hello", "0xel"),
    // The first field that fails decides the error: count, type, address, data, checksum.
    Raises("BadCount", ":G100000055AA", "0xG1"),
    Raises("BadCountBeforeStartCode", "XG", "0xG"),
    Raises("BadTypeBeforeAddress", ":01XX00ZZ55AA", "0xZZ"),
    Raises("BadTypeWithCountZero", ":000000ZZ", "0xZZ"),
    Raises("BadAddressHigh", ":01XX000055AA", "0xXX"),
    Raises("BadAddressLow", ":0100YY0055AA", "0xYY"),
    Raises("BadDataBeforeChecksum", ":01000000QQGG", "0xQQ"),
    Raises("BadChecksum", ":0100000055GG", "0xGG").Stores(0, {0x55}),
    Raises("BadSecondDataByteAfterTheFirstIsStored", ":0200000055Q1AA", "0xQ1").Stores(0, {0x55}),
    Raises("BadBankValue", ":02000004ZZZZF5", "0xZZZZ").InBank(3),
    Raises("SignIsNoDigit", ":01000000+155", "0x+1"),
    Raises("SpaceIsNoDigit", ":01000000 155", "0x 1"),
    // Lines that end before a field: the field takes the characters before the end,
    // and one that starts at the end or later is "0x", which fails.
    Raises("OneCharacter", ":", "0x"),
    Raises("OneCharacterNotARecord", "A", "0x"),
    Raises("TypeMissing", ":0", "0x"),
    Raises("TypeMissingAfterCount", ":01", "0x"),
    Raises("DataMissing", ":0100000", "0x"),  // type "0x0" is data; byte 0 starts at the end
    Accepts("TypeCutToOneDigitIsStillEndOfFile", ":0000001"),  // type "0x1"
    Raises("SecondDataByteMissing", ":0200000055", "0x").Stores(0, {0x55}),
    Raises("DataByteCutShort", ":020000005", "0x").Stores(0, {0x05}),
    Raises("ChecksumMissing", ":0100000055", "0x").Stores(0, {0x55}),
    Accepts("ChecksumCutToOneDigit", ":01000000F5A")
        .Stores(0, {0xF5}),  // "0xA" = 10 completes the sum
    Rejects("ChecksumCutToAWrongDigit", ":01000000F5B").Stores(0, {0xF5}),
    Rejects("ChecksumCutToOneDigitWrongInBit7", ":0100000075A")
        .Stores(0, {0x75}),  // 0x76 + 0xA = 0x80
    Raises("BankValueMissing", ":02000004", "0x").InBank(3),
    Accepts("BankValueCutToTwoDigits", ":020000040A").SelectsBank(10),
    Accepts("BankValueCutToThreeDigits", ":020000040A1").SelectsBank(0xA1),
    Accepts("BankValueCutToOneDigit", ":020000047").SelectsBank(7),
    // Lines longer than 199 characters are refused before any field is read.
    Rejects("Line200", k94ByteRecord + " "),
    Rejects("Line200NotHex", std::string(200, 'Z')),
    Rejects("Line200EndOfFile", ":00000001FF" + std::string(189, ' ')),
    // Data that would reach offset 0x200000 or beyond is refused before any data byte.
    Accepts("LastSixteenBytesOfTheImage", ":10FFF00011111111111111111111111111111111F1")
        .InBank(31)
        .Stores(0x1FFFF0, std::vector<uint8_t>(16, 0x11)),
    Rejects("OneBytePastTheImage", ":10FFF10011111111111111111111111111111111F0").InBank(31),
    Rejects("Bank32", ":0100000055AA").InBank(32),
    Rejects("Bank255", ":01FFFF0022DF").InBank(255),
    Rejects("OutsideBeforeBadData", ":01000000ZZ00").InBank(32),
    Raises("BadAddressOutside", ":01ZZ000055AA", "0xZZ").InBank(32),
};

class HexLine : public ImageTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(HexLine, ParsesAsTheRowSays) {
  const LineCase& c = GetParam();
  HexUpperAddress = c.bankBefore;

  std::string error;
  int result = -1;
  try {
    result = ParseHexLine(c.line);
  } catch (const EConvertError& e) {
    error = e.Message();
  }

  if (c.error.empty()) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(result, c.result);
  } else {
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(HexUpperAddress, c.bankAfter < 0 ? c.bankBefore : c.bankAfter);
  // Exactly the row's bytes are stored, and nothing else changed.
  for (std::size_t i = 0; i < c.stored.size(); ++i) {
    EXPECT_EQ(FwImage[c.storedAt + i], c.stored[i])
        << "image offset " << std::hex << c.storedAt + i;
  }
  std::size_t expectedSet = 0;
  for (uint8_t b : c.stored) expectedSet += b != 0;
  EXPECT_EQ(ImageBytesSet(), expectedSet);
  EXPECT_TRUE(BlocksAllZero());
}

// The same row read by the analysis, after a type-04 record that selects the row's bank:
// it takes the line where the loader takes it, storing the same bytes, and where the
// loader refuses or raises it stops there with the same kind of refusal (a field that
// is not hex where the loader raised, with the loader's own message).
TEST_P(HexLine, TheAnalysisReadsItAsTheLoaderDoes) {
  const LineCase& c = GetParam();
  std::string text;
  hexrecord::AppendSelectBank(text, c.bankBefore);
  text += c.line + "\r\n";
  TStringList lines;
  lines.SetText(text.data(), text.size());
  ASSERT_EQ(lines.Count(), 2);
  const HexAnalysis analysis(lines);

  const bool loads = c.error.empty() && c.result == 1;
  ASSERT_EQ(analysis.Complete(), loads);
  EXPECT_EQ(analysis.SelectedBank(),
            static_cast<unsigned>(c.bankAfter < 0 ? c.bankBefore : c.bankAfter));
  if (loads) {
    EXPECT_EQ(analysis.Image().CountSet(0, static_cast<uint32_t>(kImageSize)), c.stored.size());
    for (std::size_t i = 0; i < c.stored.size(); ++i) {
      EXPECT_EQ(analysis.Image().Byte(static_cast<uint32_t>(c.storedAt + i)), c.stored[i])
          << "image offset " << std::hex << c.storedAt + i;
    }
    return;
  }
  EXPECT_EQ(analysis.StoppedAt(), 1);
  const HexRefusal refusal = ExplainRefusal(lines, 1, nullptr);
  EXPECT_NE(refusal.kind, HexRefusal::Kind::Accepted);
  EXPECT_EQ(refusal.kind == HexRefusal::Kind::NotHex, !c.error.empty()) << refusal.reason;
  if (!c.error.empty()) {
    EXPECT_EQ(refusal.reason, "line 2, column " + std::to_string(refusal.column) + ": " + c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, HexLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& row) { return row.param.name; });

// The one record writer (convert's output, the generated samples) writes the lines the
// table above holds, and the loader takes each of them.
TEST_F(ImageTest, TheRecordWriterWritesWhatTheLoaderTakes) {
  const std::vector<uint8_t> sixteen = Range(0x10, 16);
  const std::vector<uint8_t> ninetyFour = Range(0, 94);
  std::string out;
  hexrecord::AppendSelectBank(out, 5);
  hexrecord::AppendRecord(out, hexrecord::kData, 0xFFF8, sixteen.data(), sixteen.size());
  hexrecord::AppendRecord(out, hexrecord::kData, 0x0100, ninetyFour.data(), ninetyFour.size());
  hexrecord::AppendEndOfFile(out);
  EXPECT_EQ(out,
            ":020000040005F5\r\n"
            ":10FFF800101112131415161718191A1B1C1D1E1F81\r\n" +
                k94ByteRecord +
                "\r\n"
                ":00000001FF\r\n");

  TStringList lines;
  lines.SetText(out.data(), out.size());
  ASSERT_EQ(lines.Count(), 4);
  for (int i = 0; i < lines.Count(); ++i) EXPECT_EQ(ParseHexLine(lines.Line(i)), 1) << lines.Get(i);
  EXPECT_EQ(FwImage[0x5FFF8], 0x10);
  EXPECT_EQ(FwImage[0x60007], 0x1F);
}

TEST_F(ImageTest, LaterRecordsOverwriteEarlierOnes) {
  ASSERT_EQ(ParseHexLine(":0100000055AA"), 1);
  ASSERT_EQ(ParseHexLine(":0100000011EE"), 1);
  EXPECT_EQ(FwImage[0], 0x11);
}

TEST_F(ImageTest, BankSelectionLastsUntilTheNextSelection) {
  ASSERT_EQ(ParseHexLine(":020000040005F5"), 1);
  ASSERT_EQ(ParseHexLine(":0100000055AA"), 1);
  ASSERT_EQ(ParseHexLine(":00000001FF"), 1);
  ASSERT_EQ(ParseHexLine(":01000100AA54"), 1);
  EXPECT_EQ(FwImage[0x50000], 0x55);
  EXPECT_EQ(FwImage[0x50001], 0xAA);
  EXPECT_EQ(HexUpperAddress, 5);
}

}  // namespace
