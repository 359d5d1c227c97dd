// inspect and plan as a user runs them: verdicts, reasons, bank maps, the 35 steps,
// exit codes and the last line of text.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "CliRun.h"
#include "TestFiles.h"
#include "cli/ExitCodes.h"
#include "firmware/Crc32.h"
#include "firmware/uCmd.h"
#include "text/NumberText.h"

namespace {

using clitest::Record;
using clitest::Updatefw;
using testfiles::TempDir;
using testfiles::WriteBytes;

// The tests below state numbers taken from this file: 31 lines, the bytes set in its banks, the
// line ranges of its warnings, and a cut at byte 700 that falls inside a record. A change to the
// sample means going through them again.
const std::string kSample = UPDATEFW_SAMPLE_HEX;

// A row: a file the loader refuses, and what inspect must say about it.
struct RefusalCase {
  // Becomes the last part of the test's name, so it has to be unique among the rows and made of
  // letters, digits and underscores, as googletest requires.
  const char* name;
  // A row whose text holds NUL bytes gives std::string the length as well; built from the literal
  // alone, the text would end at the first NUL.
  std::string text;
  int line;
  std::string kind;
  // The message without the "updatefw: FILE: " that the text output puts before it; the JSON
  // message must equal it exactly.
  std::string reason;
  std::string hint = std::string();  // the hint, FILE for the file's name; empty: none
  // Counted from 1; 0 stands for an error object that gives no column.
  int column = 0;
};

// convert's strict reading takes the file: it is offered.
const std::string kConvertHint = "updatefw convert FILE OUT writes a file the loader takes";

// googletest finds this by the argument's type and prints the row's name for a failing test;
// without it the parameter would be shown as a dump of the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// Has to stand above kRefusals, as kConvertHint does: strings at namespace scope are constructed
// in the order they are written, and the rows copy both while they are built.
const std::string kEnd = ":00000001FF\r\n";

// The checksum makes a record's bytes sum to 0 modulo 256: 01 + 00 + 00 + 00 + 55 is 0x56, so AA
// is right and AB refused. The long record is 11 characters and 190 spaces, 201 in all. Sixteen
// bytes at 0x1FFFF8 end at 0x200007, past the last offset 0x1FFFFF. Literals with \0 or \x7F are
// split because an escape would otherwise take in the digits, or the E of ELF, that follow it.
const RefusalCase kRefusals[] = {
    {"SegmentRecord", ":0100000055AA\r\n:021000021000DC\r\n" + kEnd, 2, "record-type",
     "line 2: record type 02 (extended segment address) is not supported; only 00, 01 and 04 are",
     kConvertHint},
    {"StartSegmentRecord", ":0400000300000000F9\r\n", 1, "record-type",
     "line 1: record type 03 (start segment address) is not supported; only 00, 01 and 04 are",
     kConvertHint},
    {"StartLinearRecord", ":0100000055AA\r\n" + kEnd + ":0400000508000131BD\r\n", 3, "record-type",
     "line 3: record type 05 (start linear address) is not supported; only 00, 01 and 04 are",
     "updatefw convert cannot mend it either: line 3: a record after the end-of-file record of "
     "line 2"},
    {"StartLinearRecordBeforeTheEnd", ":0100000055AA\r\n:0400000508000131BD\r\n" + kEnd, 2,
     "record-type",
     "line 2: record type 05 (start linear address) is not supported; only 00, 01 and 04 are",
     kConvertHint},
    // Of the kinds convert is for, but it cannot mend these: it says why.
    {"ObjcopyAtTheFlashAddress",
     ":020000040800F2\r\n:0100000055AA\r\n:0400000508000000EF\r\n" + kEnd, 3, "record-type",
     "line 3: record type 05 (start linear address) is not supported; only 00, 01 and 04 are",
     "all data lies at 0x08000000 and above, as if linked for base 0x08000000: updatefw convert "
     "FILE OUT --base 0x08000000 moves it to offset 0"},
    {"SegmentRecordAndABadChecksum", ":020000021000EC\r\n:0100000055AB\r\n", 1, "record-type",
     "line 1: record type 02 (extended segment address) is not supported; only 00, 01 and 04 are",
     "updatefw convert cannot mend it either: line 2: checksum 0xAB, expected 0xAA"},
    {"UnknownRecordType", ":0100000655A4\r\n", 1, "record-type",
     "line 1: record type 06 is not supported; only 00, 01 and 04 are"},
    {"Checksum", ":0100000055AA\r\n:0100000055AB\r\n", 2, "checksum",
     "line 2: checksum 0xAB, expected 0xAA"},
    {"LongRecord", kEnd + ":00000001FF" + std::string(190, ' ') + "\r\n", 2, "line-too-long",
     "line 2: 201 characters, more than 199",
     "updatefw convert cannot mend it either: line 2: a record after the end-of-file record of "
     "line 1"},
    {"LongRecordAlone", ":00000001FF" + std::string(190, ' ') + "\r\n", 1, "line-too-long",
     "line 1: 201 characters, more than 199", kConvertHint},
    {"LongTextLine", std::string(250, '0') + "\r\n", 1, "line-too-long",
     "line 1: 250 characters, more than 199"},
    {"PastTheImage", ":020000040020DA\r\n" + Record(0, 0x0010, {1, 2}) + "\r\n", 2, "past-image",
     "line 2: data at 0x200010 is past the 2 MiB image",
     "all data lies at 0x00200000 and above, as if linked for base 0x00200000: updatefw convert "
     "FILE OUT --base 0x00200000 moves it to offset 0"},
    {"RunsPastTheImage",
     ":02000004001FDB\r\n" + Record(0, 0xFFF8, std::vector<unsigned>(16, 7)) + "\r\n", 2,
     "past-image", "line 2: data at 0x1FFFF8 to 0x200007 runs past the 2 MiB image"},
    {"NotHexData", ":0100000055AA\r\n:01000000G1AA\r\n", 2, "not-hex",
     "line 2, column 10: '0xG1' is not a valid integer value", "", 10},
    {"IndentedRecord", " :0100000055AA\r\n", 1, "not-hex",
     "line 1, column 2: '0x:0' is not a valid integer value", "", 2},
    {"ChecksumCutOff", ":0100000055\r\n", 1, "not-hex",
     "line 1, column 12: '0x' is not a valid integer value", "", 12},
    {"DataCountZero", ":0100000055AA\r\n\r\n\r\n\r\n:0000000000\r\n", 5, "byte-count-zero",
     "line 5: byte count 0 in a data record",
     kConvertHint},  // an empty data record is no harm to convert
    {"ByteOrderMark", "\xEF\xBB\xBF:0100000055AA\r\n" + kEnd, 1, "not-hex",
     "line 1, column 2: '0x\\xBB\\xBF' is not a valid integer value",
     "the file begins with a UTF-8 byte order mark (EF BB BF), which the loader reads as part of "
     "line 1; " +
         kConvertHint,
     2},
    {"ByteOrderMarkAndABadChecksum", "\xEF\xBB\xBF:0100000055AB\r\n", 1, "not-hex",
     "line 1, column 2: '0x\\xBB\\xBF' is not a valid integer value",
     "the file begins with a UTF-8 byte order mark (EF BB BF), which the loader reads as part of "
     "line 1; updatefw convert "
     "cannot mend it either: line 1: checksum 0xAB, expected 0xAA",
     2},
    {"RawBinary", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12), 1, "not-hex",
     "line 1, column 2: '0x\\x02\\x03' is not a valid integer value",
     "the file looks binary, not Intel HEX text: updatefw convert fw.bin OUT --binary-at ADDR "
     "reads a raw image whose first byte belongs at ADDR (0 for bank 0) and writes a HEX file the "
     "loader takes; objcopy -I binary -O ihex fw.bin fw.hex or srec_cat fw.bin -binary -o fw.hex "
     "-intel make HEX of it too",
     2},
    {"Utf16Text",
     std::string("\xFF\xFE:\0"
                 "0\0"
                 "1\0",
                 8),
     1, "not-hex", "line 1, column 2: '0x\\xFE:' is not a valid integer value",
     "the file is UTF-16 text (it begins with a UTF-16 byte order mark), and the loader reads text "
     "of single bytes: save "
     "it as ASCII text (in PowerShell: Out-File -Encoding ascii)",
     2},
    {"CutByANul",
     std::string(":0100000055AA\r\n:01\0"
                 "000000FF\r\n",
                 29),
     2, "not-hex", "line 2, column 8: '0x' is not a valid integer value",
     "the text ends at a NUL byte at line 2, column 4: the loader ignores it and the 10 bytes "
     "after it",
     8},
    {"ElfObject",
     std::string("\x7F"
                 "ELF\x01\x01\x01\0\0\0\0\0",
                 12),
     1, "not-hex", "line 1, column 2: '0xEL' is not a valid integer value",
     "the file is an ELF object, not Intel HEX text: make HEX of it with objcopy -O ihex fw.elf "
     "fw.hex, then updatefw "
     "convert fw.hex OUT",
     2},
    {"BankSelectCountZero", ":00000004FC\r\n", 1, "byte-count-zero",
     "line 1: byte count 0 in an extended linear address record"},
};

// googletest builds a new fixture for each row, so each has its own TempDir and the rows can share
// the name refused.hex.
class Refusal : public ::testing::TestWithParam<RefusalCase> {
 protected:
  TempDir dir_;
};

// Takes one refused file through three runs: inspect as text, inspect as JSON, then plan. The
// reason has to be the same in each, so a change to a message in the loader shows up here as a
// failing row.
TEST_P(Refusal, InspectNamesTheLineAndTheReason) {
  const RefusalCase& c = GetParam();
  const std::string file = dir_.File("refused.hex");
  WriteBytes(file, c.text);

  const clitest::Result text = Updatefw({"inspect", file});
  EXPECT_EQ(text.code, 65);
  EXPECT_NE(text.out.find("verdict   refused at line " + std::to_string(c.line) + "\n"),
            std::string::npos)
      << text.out;
  // rfind with position 0 can match at the very start and nowhere else, so this asks that the
  // error stream begins with the message, with no warning or other text before it.
  EXPECT_EQ(text.err.rfind("updatefw: " + file + ": " + c.reason + "\n", 0), 0u) << text.err;
  // Below the message the refused line itself is quoted, indented by two spaces and led by its
  // number.
  EXPECT_NE(text.err.find("\n  line " + std::to_string(c.line) + ": "), std::string::npos)
      << text.err;
  std::string hint = c.hint;
  // Puts the real path where the row says FILE, since the temporary directory is not known when
  // the table is written. The first FILE alone is replaced, which is enough while no row's hint
  // has two.
  if (hint.find("FILE") != std::string::npos) hint.replace(hint.find("FILE"), 4, file);
  if (hint.empty()) {
    EXPECT_EQ(text.err.find("hint:"), std::string::npos) << text.err;
  } else {
    // The line ends on both sides make this the whole hint: a row that leaves out a second part,
    // such as why convert cannot mend the file, fails.
    EXPECT_NE(text.err.find("\n  hint: " + hint + "\n"), std::string::npos) << text.err;
  }
  EXPECT_EQ(text.LastLine(), "exit 65: the HEX file is refused");

  const clitest::Result json = Updatefw({"inspect", "--json", file});
  // An ASSERT, because the lines below index into the first object; with another exit code there
  // may be no such report to read.
  ASSERT_EQ(json.code, 65);
  const auto objects = json.Objects();
  ASSERT_EQ(objects.size(), 1u);
  const auto& error = objects[0]["error"];
  EXPECT_EQ(objects[0]["verdict"], "refused");
  EXPECT_EQ(error["code"], 65);
  EXPECT_EQ(error["kind"], c.kind);
  EXPECT_EQ(error["message"], c.reason);
  EXPECT_EQ(error["line"], c.line);
  // value() gives the default when the key is absent, so a row without a column or a hint also
  // checks that the JSON gives none, or an empty one for the hint.
  EXPECT_EQ(error.value("column", 0), c.column);
  EXPECT_EQ(error.value("hint", ""), hint);
  // A refused file has no bank map: figures from a load that stopped part of the way would look
  // like those of a whole file.
  EXPECT_FALSE(objects[0].contains("banks"));

  // plan refuses the same file with the same reason, on the error stream.
  const clitest::Result plan = Updatefw({"plan", file});
  EXPECT_EQ(plan.code, 65);
  // plan prints no steps at all for a refused file, where inspect still prints its verdict on the
  // output stream.
  EXPECT_EQ(plan.out, "");
  EXPECT_NE(plan.err.find(c.reason), std::string::npos) << plan.err;
}

// The lambda names each test after its row, so a failure reads as
// Files/Refusal.InspectNamesTheLineAndTheReason/Checksum and not as a bare index.
INSTANTIATE_TEST_SUITE_P(Files, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return row.param.name; });

TEST(Inspect, ShowsTheLineWithUnprintableBytesEscaped) {
  TempDir dir;
  const std::string file = dir.File("tab.hex");
  // The tab stands at column 10, the first digit of the data byte. The loader's pair is therefore
  // the tab and the 5, which the message shows as \x09 followed by 5.
  WriteBytes(file, ":01000000\t5AA\r\n");
  const clitest::Result result = Updatefw({"inspect", "--json", file});
  ASSERT_EQ(result.code, 65);
  EXPECT_EQ(result.Objects()[0]["error"]["text"], ":01000000\\x095AA");
  EXPECT_EQ(result.Objects()[0]["error"]["message"],
            "line 1, column 10: '0x\\x095' is not a valid integer value");
}

// Checks the report against known numbers of the sample, then the text output against the same
// CRC, so the two forms cannot drift apart.
TEST(Inspect, SampleBankMapWarningsAndDigests) {
  const clitest::Result result = Updatefw({"inspect", "--json", kSample});
  ASSERT_EQ(result.code, 0) << result.err;
  const auto report = result.Objects().at(0);
  EXPECT_EQ(report["verdict"], "loaded");
  EXPECT_EQ(report["lines"], 31);
  ASSERT_EQ(report["banks"].size(), 32u);
  struct Row {
    int bank;
    int set;
    int inBlock;
  };
  // The difference of the two counts is what the warnings below must report: 320 - 256 = 64 bytes
  // for bank 0, 48 - 0 for bank 1 and 48 - 32 = 16 for bank 31. Bank 5 has its 128 bytes in the
  // block and gets no warning.
  for (const Row& row :
       {Row{0, 320, 256}, Row{1, 48, 0}, Row{2, 0, 0}, Row{5, 128, 128}, Row{31, 48, 32}}) {
    const auto& bank = report["banks"][static_cast<std::size_t>(row.bank)];
    EXPECT_EQ(bank["bank"], row.bank);
    EXPECT_EQ(bank["bytes_set"], row.set) << "bank " << row.bank;
    EXPECT_EQ(bank["block_bytes_set"], row.inBlock) << "bank " << row.bank;
  }
  // The CRC is of the block as the loader cut it.
  char crc[12];
  // FwBlocks holds what the inspect run above loaded, so this has to come before a run that loads
  // another file. The cast gives %lx the type it expects; eight digits and the NUL fit in the 12
  // chars.
  std::snprintf(crc, sizeof crc, "%08lx",
                static_cast<unsigned long>(Crc32(FwBlocks[5], kBlockSize)));
  EXPECT_EQ(report["banks"][5]["block_crc32"], crc);

  std::vector<std::string> warnings;
  for (const auto& warning : report["warnings"]) warnings.push_back(warning["message"]);
  EXPECT_EQ(
      warnings,
      (std::vector<std::string>{
          "bank 0: 64 bytes below 0xF000 are never sent: 0x000000 to 0x00003F, from lines 2 to 5",
          "bank 1: 48 bytes below 0xF000 are never sent: 0x018000 to 0x01802F, from lines 15 to 17",
          "bank 31: 16 bytes below 0xF000 are never sent: 0x1F1000 to 0x1F100F, from line 28"}));
  // A SHA-256 is 32 bytes, so 64 hex digits. The digest of the image and that of the sent data
  // must differ here, as the sample has bytes that are never sent.
  EXPECT_EQ(report["sha256"]["file"].get<std::string>().size(), 64u);
  EXPECT_NE(report["sha256"]["image"], report["sha256"]["sent"]);

  const clitest::Result text = Updatefw({"inspect", kSample});
  EXPECT_NE(text.out.find("verdict   loaded"), std::string::npos);
  // The same three figures as in the JSON row of bank 5: bytes set, bytes set in the block, and
  // the CRC of the block.
  EXPECT_NE(text.out.find("   5        128       128  " + std::string(crc)), std::string::npos)
      << text.out;
  EXPECT_EQ(text.LastLine(), "exit 0: success");
}

TEST(Inspect, EmptyFileLoadsButWarnsThatOnlyZerosGoOut) {
  TempDir dir;
  const std::string file = dir.File("empty.hex");
  // With no line at all there is nothing to refuse, so the exit code is 0 and the warnings alone
  // tell that the file is of no use.
  WriteBytes(file, "");
  const clitest::Result result = Updatefw({"inspect", "--json", file});
  ASSERT_EQ(result.code, 0);
  const auto report = result.Objects().at(0);
  std::vector<std::string> kinds;
  for (const auto& warning : report["warnings"]) kinds.push_back(warning["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"no-end-of-file", "no-data-in-blocks"}));
}

// The sample with a NUL byte after its third line: the loader loads the three lines
// and drops the rest, bank 31's data among it, without a word of its own.
// The sample with a NUL after its first `lines` lines: after 3, no byte of a download
// block is left before it; after 7, bank 0's first block records are.
std::string SampleCutByANul(int lines = 3) {
  // Opened as binary so that the CR of each line end is kept on each platform; the tests count
  // bytes in the result.
  std::ifstream in(kSample, std::ios::binary);
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  // Each round moves to the start of the next line. The sample must have at least `lines` line
  // ends: a failed find gives npos, and npos + 1 is 0, which would put the cut back at the start.
  for (int line = 0; line < lines; ++line) at = sample.find('\n', at) + 1;
  // The NUL is inserted and replaces nothing, so what follows it is still in the file. It is built
  // by count because a string made from "\0" would be empty.
  return sample.substr(0, at) + std::string(1, '\0') + sample.substr(at);
}

TEST(Inspect, PlanWarnsAndFlashRefusesWhereANulEndsTheText) {
  TempDir dir;
  const std::string file = dir.File("cut.hex");
  const std::string bytes = SampleCutByANul();
  WriteBytes(file, bytes);
  // The bytes behind the NUL, not counting the NUL itself, hence the - 1.
  const std::size_t after = bytes.size() - bytes.find('\0') - 1;
  const std::string message =
      "the text ends at a NUL byte at line 4, column 1: the loader ignores it and the " +
      GroupedNumber(after) + " bytes after it (28 lines of records among them)";

  const clitest::Result inspect = Updatefw({"inspect", "--json", file});
  ASSERT_EQ(inspect.code, 0) << inspect.err;
  const auto report = inspect.Objects().at(0);
  EXPECT_EQ(report["lines"], 3);
  // Bank 31 has 48 bytes set in the whole sample; 0 shows that the loader did not read on past the
  // NUL.
  EXPECT_EQ(report["banks"][31]["bytes_set"], 0);  // what was dropped
  const auto& warning = report["warnings"].at(0);
  EXPECT_EQ(warning["kind"], "text-ends-at-nul");
  EXPECT_EQ(warning["message"], message);
  EXPECT_EQ(warning["line"], 4);
  EXPECT_EQ(warning["column"], 1);
  // The count is a plain number here, while the message writes the same value with its digits
  // grouped.
  EXPECT_EQ(warning["count"], after);
  // The message directly under the heading: this warning comes before the others that the file
  // gets.
  EXPECT_NE(Updatefw({"inspect", file}).out.find("warnings\n  " + message + "\n"),
            std::string::npos);

  const clitest::Result plan = Updatefw({"plan", file});
  ASSERT_EQ(plan.code, 0);
  // An exact comparison: plan writes this one warning and nothing else to the error stream, and
  // still exits with 0, since showing the steps sends nothing.
  EXPECT_EQ(plan.err, "updatefw: warning: " + message + "\n");
  const clitest::Result planJson = Updatefw({"plan", "--json", file});
  EXPECT_EQ(planJson.Objects().at(0)["warnings"].at(0)["message"], message);
  // For the whole sample plan has an empty array, though inspect gives three warnings about bytes
  // below 0xF000. Those do not count as a reason to warn here.
  EXPECT_EQ(Updatefw({"plan", "--json", kSample}).Objects().at(0)["warnings"],
            nlohmann::json::array());

  // The loader stops at the NUL: flash refuses to send the file as if it ended there,
  // whether or not block data came before it.
  const std::string later = dir.File("cut-later.hex");
  const std::string laterBytes = SampleCutByANul(7);
  // With seven lines before the NUL there is data in a download block, so this refusal cannot come
  // from the check for a file that would send zeros only. 31 - 7 leaves the 24 lines in the
  // message.
  WriteBytes(later, laterBytes);
  const std::string laterMessage =
      "the text ends at a NUL byte at line 8, column 1: the loader ignores it and the " +
      GroupedNumber(laterBytes.size() - laterBytes.find('\0') - 1) +
      " bytes after it (24 lines of records among them)";
  for (const auto& [cut, says] : {std::pair{file, message}, std::pair{later, laterMessage}}) {
    SCOPED_TRACE(cut);
    const clitest::Result refused = Updatefw({"--simulate", "flash", cut, "-d", "E:", "--yes"});
    EXPECT_EQ(refused.code, 65) << refused.err;
    EXPECT_NE(refused.err.find(says + ", so the file would not be sent as it is written; nothing "
                                      "was sent\n"),
              std::string::npos)
        << refused.err;
    // The word that a sending step would print must not appear: the refusal comes before the first
    // command to the device.
    EXPECT_EQ(refused.out.find("Download"), std::string::npos) << refused.out;
    // The error is taken from the last object, as flash may write others before it.
    EXPECT_EQ(Updatefw({"--simulate", "flash", cut, "-d", "E:", "--yes", "--json"})
                  .Objects()
                  .back()["error"]["kind"],
              "text-ends-at-nul");
  }
}

// The loader takes these, and the window would send them: 128 KiB of zeros as firmware,
// or a file cut short with what is missing as zeros.
TEST(Flash, FileCutShortOrWithNoDataInAnyDownloadBlockIsNeverSent) {
  // Each file here passes plan with exit code 0 but must be refused by both commands that send.
  // The check is therefore theirs, not the loader's, and a new command that sends needs a row in
  // the inner list.
  TempDir dir;
  struct Row {
    const char* name;
    std::string text;
    const char* says;
  };
  std::string firstLines;  // the sample up to its first bank's blocks, no end record
  {
    std::istringstream sample(testfiles::ReadBytes(kSample));
    std::string line;
    // getline drops the \n and keeps the \r, so adding \n gives the sample's own bytes again.
    // Eight lines reach into bank 0's block data; with fewer than that the file could be refused
    // for having no block data, which is another message than the one its row expects.
    for (int i = 0; i < 8 && std::getline(sample, line); ++i) firstLines += line + "\n";
  }
  const char* const zerosOnly = "no data in any download block: the device would get zeros only";
  // The second file has both data and an end record, but its four bytes lie at 0x0000 of bank 0,
  // below the block at 0xF000, so not one of them would be sent.
  const Row rows[] = {
      {"end-record-only.hex", ":00000001FF\n", zerosOnly},
      {"below-blocks-only.hex", clitest::Record(0, 0x0000, {1, 2, 3, 4}) + "\n:00000001FF\n",
       zerosOnly},
      {"no-end-record.hex", firstLines,
       "no end-of-file record: the file may be cut short (an interrupted copy or download), and "
       "what is missing would go out as zeros"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = dir.File(row.name);
    WriteBytes(file, row.text);
    EXPECT_EQ(Updatefw({"plan", file}).code, 0);  // what would be sent can still be shown
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--simulate", "flash", file, "-d", "E:", "--yes"},
             {"--simulate", "watch", file, "--expect", "SIMUL:FLASH DEVICE", "--yes", "--idle-exit",
              "1"}}) {
      const clitest::Result result = Updatefw(args);
      EXPECT_EQ(result.code, 65) << args[1] << ": " << result.out << result.err;
      // args[1] is the command, as --simulate comes first. flash and watch must give the same
      // words, and those words must say that nothing was sent.
      EXPECT_NE(result.err.find("updatefw: " + file + ": " + row.says + "; nothing was sent\n"),
                std::string::npos)
          << result.err;
      EXPECT_EQ(result.out.find("Download"), std::string::npos) << result.out;
    }
  }
}

// The loader's reason for a line cut short names a field; the hint says the file ends in
// it. A refused last line that has its line end is no sign of a cut.
TEST(Inspect, FileEndingInTheMiddleOfARefusedLineLooksCutShort) {
  TempDir dir;
  const std::string sample = testfiles::ReadBytes(kSample);
  const char* const cut = "the file ends in the middle of this line: it looks cut short";
  const std::string cutFile = dir.File("cut.hex"), whole = dir.File("whole.hex");
  // The two files differ in one byte, the line end after byte 700. Both are refused with 65 for
  // the broken record, and so the line end alone decides whether the hint speaks of a cut.
  WriteBytes(cutFile, sample.substr(0, 700));
  WriteBytes(whole, sample.substr(0, 700) + "\n");
  const clitest::Result refused = Updatefw({"inspect", "--json", cutFile});
  EXPECT_EQ(refused.code, 65);
  EXPECT_NE(refused.Objects().at(0)["error"]["hint"].get<std::string>().find(cut),
            std::string::npos)
      << refused.out;
  const clitest::Result lineEnded = Updatefw({"inspect", whole});
  EXPECT_EQ(lineEnded.code, 65);
  EXPECT_EQ(lineEnded.err.find(cut), std::string::npos) << lineEnded.err;
}

TEST(Inspect, ZeroBytesAreABinaryFileOfNoLines) {
  TempDir dir;
  const std::string file = dir.File("zeros.bin");
  // The first byte is already a NUL, so the loader sees an empty text: 0 lines and no refusal. Of
  // the 4,096 bytes one is that NUL, which leaves the 4,095 in the message.
  WriteBytes(file, std::string(4096, '\0'));
  const clitest::Result text = Updatefw({"inspect", file});
  ASSERT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("size      4,096 bytes, 0 lines\n"), std::string::npos) << text.out;
  const auto report = Updatefw({"inspect", "--json", file}).Objects().at(0);
  std::vector<std::string> kinds;
  for (const auto& warning : report["warnings"]) kinds.push_back(warning["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"binary-file", "text-ends-at-nul", "no-end-of-file",
                                             "no-data-in-blocks"}));
  // Index 1 relies on the order checked above. The message has no part about lines of records, as
  // there are none behind the NUL.
  EXPECT_EQ(report["warnings"][1]["message"],
            "the text ends at a NUL byte at line 1, column 1: the loader ignores it and the 4,095 "
            "bytes after it");
}

TEST(Inspect, FileThatCannotBeOpenedIsExit15) {
  TempDir dir;
  struct Row {
    std::string file;
    const char* reason;  // null: the platform's words, whatever they are
  };
#ifdef _WIN32
  // The wording of this reason is the system's own, so here the test asks merely that some reason
  // follows the colon.
  const char* const noSuchFile = nullptr;
#else
  const char* const noSuchFile = "No such file or directory";
#endif
  // dir.File("") stands for the directory itself: it exists but cannot be read as a file, and its
  // reason is expected in these words on every platform.
  for (const Row& row :
       {Row{dir.File("missing.hex"), noSuchFile}, Row{dir.File(""), "Is a directory"}}) {
    const std::string& file = row.file;
    const clitest::Result text = Updatefw({"inspect", file});
    EXPECT_EQ(text.code, 15) << file;
    EXPECT_EQ(text.out, "");
    // The message, in text and in JSON alike, ends with the system's reason.
    const std::string prefix = "updatefw: " + file + ": ";
    // An ASSERT, because the next line cuts the message out by the length of this prefix. The cut
    // ends at the first line end, so the exit line is not part of it.
    ASSERT_EQ(text.err.rfind(prefix, 0), 0u) << text.err;
    const std::string message = text.err.substr(prefix.size(), text.err.find('\n') - prefix.size());
    if (row.reason != nullptr) {
      EXPECT_EQ(message, std::string("the file cannot be opened: ") + row.reason);
    } else {
      EXPECT_GT(message.size(), std::string("the file cannot be opened: ").size()) << message;
    }
    const clitest::Result plan = Updatefw({"plan", "--json", file});
    EXPECT_EQ(plan.code, 15);
    EXPECT_EQ(plan.Objects().at(0)["error"]["message"], message);
    EXPECT_EQ(text.LastLine(),
              "exit 15: the file cannot be opened or read, OUT cannot be written, or a log cannot "
              "be written");

    // --json stands after the file here and before it in the plan run above; either place has to
    // work. The error then moves to the output stream and the error stream stays empty.
    const clitest::Result json = Updatefw({"inspect", file, "--json"});
    EXPECT_EQ(json.code, 15);
    EXPECT_EQ(json.err, "");
    const auto objects = json.Objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["type"], "error");
    EXPECT_EQ(objects[0]["error"]["kind"], "cannot-open");
  }
}

#ifndef _WIN32
// A device is read without end (/dev/zero, a disk named in place of the file) and a pipe
// gives its bytes to the first reading only: every command that reads FILE refuses both
// before reading, and convert reads a pipe as IN (it reads IN once) but never a device.
TEST(FirmwareInput, DeviceOrPipeAsFileIsRefusedBeforeAnyReading) {
  TempDir dir;
  const std::string sample = testfiles::ReadBytes(kSample);
  // A pipe that holds the sample, its writing end closed: each opening of the name
  // reopens the same pipe, so a second reading would find it empty.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The write comes before anyone reads, so the sample has to fit into the pipe's buffer or this
  // call would block for good. The writing end is closed next; while it is open, a reader would
  // wait for more and never see the end.
  ASSERT_EQ(::write(ends[1], sample.data(), sample.size()), static_cast<ssize_t>(sample.size()));
  ::close(ends[1]);
  // The name stands for the descriptor of this process, so ends[0] has to stay open until the last
  // command below has run.
  const std::string pipe = "/proc/self/fd/" + std::to_string(ends[0]);
  // The node of /dev/null, which reads as an empty file: only root may make one.
  const std::string device = dir.File("null-device");
  // Character device 1, 3 is the null device on Linux. A failure is not an error of the test: the
  // rows for the device are left out, while those for the pipe still run, which GTEST_SKIP would
  // prevent.
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (!haveDevice) std::cerr << "*** SKIPPED: a device node cannot be made (not root?)\n";
  struct Row {
    std::vector<std::string> args;  // FILE stands for the file
    const char* says;
  };
  const char* const isPipe =
      "the file cannot be read: it is a pipe, and updatefw reads a firmware file more than "
      "once; save it to a file first";
  const char* const isDevice = "the file cannot be read: it is a device, not a firmware file";
  std::vector<std::pair<std::string, const char*>> inputs{{pipe, isPipe}};
  if (haveDevice) inputs.push_back({device, isDevice});
  for (const auto& [file, says] : inputs) {
    // diff gets a good file first, so that the refusal has to come from its second one. The same
    // pipe serves the four commands, since a refused pipe is left unread.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"inspect", file},
             {"plan", file},
             {"diff", kSample, file},
             {"--simulate", "flash", file, "-d", "E:", "--yes"}}) {
      SCOPED_TRACE(args.front() + " " + file);
      const clitest::Result result = Updatefw(args);
      EXPECT_EQ(result.code, 15) << result.out << result.err;
      EXPECT_NE(result.err.find("updatefw: " + file + ": " + says + "\n"), std::string::npos)
          << result.err;
    }
  }
  ::close(ends[0]);
  // convert reads IN once: a pipe is taken, a device is not.
  int again[2];
  ASSERT_EQ(::pipe(again), 0);
  ASSERT_EQ(::write(again[1], sample.data(), sample.size()), static_cast<ssize_t>(sample.size()));
  ::close(again[1]);
  // A second pipe, as the first is closed by now. Exit code 0 also shows that convert does not go
  // back to its input: nothing would be left there for another reading.
  const clitest::Result fromPipe =
      Updatefw({"convert", "/proc/self/fd/" + std::to_string(again[0]), dir.File("out.hex")});
  ::close(again[0]);
  EXPECT_EQ(fromPipe.code, 0) << fromPipe.err;
  if (haveDevice) {
    const clitest::Result fromDevice = Updatefw({"convert", device, dir.File("out2.hex")});
    EXPECT_EQ(fromDevice.code, 15);
    EXPECT_NE(fromDevice.err.find(isDevice), std::string::npos) << fromDevice.err;
  }
}
#endif

// An empty name ("$FILE" unset) names no file: a usage error, not a file error of no name.
TEST(FirmwareInput, EmptyFileNameIsAUsageError) {
  TempDir dir;
  struct Row {
    std::vector<std::string> args;
    const char* says;
  };
  // The name in each message is that of the argument in the command's usage, so convert says IN
  // and OUT and diff says OLD and NEW. The rows with a good file beside the empty name show that
  // one empty name is enough.
  const Row rows[] = {
      {{"inspect", ""}, "FILE: names no file"},
      {{"plan", "--json", ""}, "FILE: names no file"},
      {{"convert", "", dir.File("out.hex")}, "IN: names no file"},
      {{"convert", kSample, ""}, "OUT: names no file"},
      {{"diff", "", kSample}, "OLD: names no file"},
      {{"diff", kSample, ""}, "NEW: names no file"},
      {{"--simulate", "flash", "", "-d", "E:", "--yes"}, "FILE: names no file"},
      {{"--simulate", "watch", "", "--expect", "SIMUL:FLASH DEVICE", "--yes"},
       "FILE: names no file"},
      {{"--simulate", "watch", kSample, "--expect", "SIMUL:FLASH DEVICE", "--yes", "--report", ""},
       "--report: names no file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    const clitest::Result result = Updatefw(row.args);
    // 1 and not 15, the code for a file that cannot be opened: the command line is wrong before
    // any file is touched.
    EXPECT_EQ(result.code, 1) << result.err;
    // With --json the error is an object on the out stream.
    EXPECT_NE((result.err + result.out).find(row.says), std::string::npos) << result.err;
  }
  // The row with an empty IN names this OUT; a refused command line must not leave an output file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(testfiles::Portable(dir.File("out.hex"))));
}

TEST(Plan, ThirtyFiveStepsInTheOrderTheyGoOut) {
  const clitest::Result result = Updatefw({"plan", "--json", kSample});
  ASSERT_EQ(result.code, 0) << result.err;
  const auto steps = result.Objects().at(0)["steps"];
  ASSERT_EQ(steps.size(), 35u);
  // 28 digits are 14 zero bytes. With the two bytes before them each command block is 16 bytes
  // long.
  const std::string zeros(28, '0');
  EXPECT_EQ(steps[0]["cdb"], "df00" + zeros);
  EXPECT_EQ(steps[1]["cdb"], "da00" + zeros);
  EXPECT_EQ(steps[2]["cdb"], "d000" + zeros);
  // The first two steps carry no data, so they have length 0 and a null CRC; a CRC of 0 could be
  // taken for a real one.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(steps[i]["direction"], "none");
    EXPECT_EQ(steps[i]["length"], 0);
    EXPECT_TRUE(steps[i]["crc32"].is_null());
  }
  EXPECT_EQ(steps[2]["block"], 0);
  EXPECT_EQ(steps[2]["crc32"], steps[3]["crc32"]);  // block 0 goes out twice
  for (int bank = 0; bank < 32; ++bank) {
    // Three steps come before the banks, so bank 0 is at index 3 and has step number 4, as steps
    // are counted from 1. Bank 31 is at index 34 and is step 35.
    const auto& step = steps[static_cast<std::size_t>(3 + bank)];
    char cdb[8];
    // The bank number is the second byte of the command block: bank 31 gives d11f.
    std::snprintf(cdb, sizeof cdb, "d1%02x", bank);
    EXPECT_EQ(step["step"], 4 + bank);
    EXPECT_EQ(step["name"], "bank " + std::to_string(bank));
    EXPECT_EQ(step["cdb"], std::string(cdb) + zeros);
    EXPECT_EQ(step["direction"], "out");
    EXPECT_EQ(step["length"], 4096);
    EXPECT_EQ(step["block"], bank);
    char crc[12];
    // Compared with the blocks that the plan run above loaded, so no other file may be loaded
    // before this loop is done.
    std::snprintf(crc, sizeof crc, "%08lx",
                  static_cast<unsigned long>(Crc32(FwBlocks[bank], kBlockSize)));
    EXPECT_EQ(step["crc32"], crc);
  }

  const clitest::Result text = Updatefw({"plan", kSample});
  // The text writes the command bytes in upper case with spaces between them, where the JSON has
  // one run of lower-case digits.
  EXPECT_NE(text.out.find("  35  bank 31               D1 1F 00"), std::string::npos) << text.out;
  EXPECT_EQ(text.LastLine(), "exit 0: success");
}

// A row: a command line that is wrong, and the words that must say so.
struct UsageCase {
  std::vector<std::string> args;
  std::string says;
};

TEST(CommandLine, UsageErrorsAreExit1WithAHint) {
  // The file names are of files this test never makes. Exit code 1 and not 15 therefore shows that
  // the arguments are checked before a file is opened. Read as octal, 020 would be 16 and pass; as
  // hex, so would 0x10.
  const UsageCase cases[] = {
      {{}, "a command is required: inspect, plan, convert, diff, list, flash or watch"},
      {{"erase"}, "'erase' is not a command: inspect, plan, convert, diff, list, flash or watch"},
      {{"--colour"},
       "'--colour' is not an option of updatefw; the command comes first: inspect, plan, convert, "
       "diff, list, flash or watch"},
      {{"--colour", "inspect", "a.hex"}, "unknown option '--colour'"},
      {{"inspect"}, "FILE is required"},
      {{"inspect", "a.hex", "--colour"}, "unknown option '--colour'"},
      {{"inspect", "--bogus", "x"}, "unknown option '--bogus'"},
      {{"list", "--bogus=3", "-Q"}, "unknown options '--bogus', '-Q'"},
      {{"plan", "a.hex", "b.hex"}, "one argument too many: 'b.hex'"},
      {{"convert", "a.hex"}, "OUT is required"},
      {{"convert", "a.hex", "b.hex", "--record-size", "20"}, "--record-size: 20 is not 16 or 32"},
      {{"convert", "a.hex", "b.hex", "-r", "abc"},
       "--record-size: 'abc' is not a whole number; give 16 or 32"},
      {{"convert", "a.hex", "b.hex", "-r", "0x10"},
       "--record-size: '0x10' is not a whole number; give 16 or 32"},
      {{"convert", "a.hex", "b.hex", "-r", "020"},
       "--record-size: 020 is not 16 or 32"},  // never octal
      {{"convert", "a.hex", "b.hex", "--record-size"}, "record-size"},
      {{"flash", "a.hex", "-d", "E:", "--jobs", "x"},
       "--jobs: 'x' is not a whole number; give 1 to 1024"},
      {{"flash", "a.hex", "-d", "E:", "--jobs", "0"}, "--jobs: 0 is out of range; give 1 to 1024"},
  };
  for (const UsageCase& c : cases) {
    const clitest::Result result = Updatefw(c.args);
    const std::string args = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.code, 1) << args;
    // The output stream stays empty, so a script that reads it does not take an error for a
    // result.
    EXPECT_EQ(result.out, "") << args;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << args << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos) << args << result.err;
    EXPECT_EQ(result.LastLine(),
              "exit 1: the command line is wrong (unknown option, missing argument)")
        << args;
  }
}

TEST(CommandLine, UsageErrorWithJsonIsAnErrorObject) {
  // --json has to be honoured even though parsing fails on the option after it; the reader of the
  // JSON would otherwise get plain text.
  const clitest::Result result = Updatefw({"inspect", "--json", "--bogus", "a.hex"});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "");
  const auto objects = result.Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["type"], "error");
  EXPECT_EQ(objects[0]["error"]["code"], 1);
}

// The commands of the program's help, from its "Commands:" section.
std::vector<std::string> CommandsOfTheHelp() {
  std::istringstream help(Updatefw({"--help"}).out);
  std::vector<std::string> commands;
  bool inSection = false;
  for (std::string line; std::getline(help, line);) {
    // The section begins at a line that is exactly the heading and ends at the first empty line.
    // Each line in it is indented by two spaces, so the name runs from position 2 to the next
    // space: for "  plan  ..." find gives 6, and 6 - 2 is the length 4.
    if (line == "Commands:")
      inSection = true;
    else if (inSection && line.empty())
      break;
    else if (inSection)
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return commands;
}

// A new command is named wherever the commands are listed.
TEST(CommandLine, MessagesNameEveryCommandOfTheHelp) {
  const std::vector<std::string> commands = CommandsOfTheHelp();
  // Guards the loop below, which would check nothing if the heading were worded otherwise and the
  // list came back empty. A new command changes this number.
  ASSERT_EQ(commands.size(), 7u);
  // No command, an unknown one and an unknown option: three messages that each list the commands.
  // The first element is spelled out because a bare pair of braces has no type to deduce.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"frob"}, {"--frob"}}) {
    const clitest::Result result = Updatefw(args);
    for (const std::string& command : commands) {
      EXPECT_NE(result.err.find(command), std::string::npos) << command << " in " << result.err;
    }
  }
}

// Each command's help has its own options and exit codes, and the simulated machine
// only where it is used; the program's help has all of them.
TEST(CommandLine, EachCommandsHelpShowsWhatConcernsIt) {
  // The leading line end ties the code to the start of a row, and %3d sets it right-aligned in
  // three places: 15 becomes two spaces, " 15" and two spaces. Without this, the number could
  // match elsewhere in the help.
  auto exitRow = [](cli::ExitCode code) {
    char row[16];
    std::snprintf(row, sizeof row, "\n  %3d  ", static_cast<int>(code));
    return std::string(row);
  };
  using cli::ExitCode;
  const std::vector<ExitCode> fileCodes = {ExitCode::Success, ExitCode::Usage, ExitCode::FileError,
                                           ExitCode::HexRefused, ExitCode::Internal};
  struct Row {
    std::vector<std::string> command;
    std::vector<std::string> has;
    std::vector<ExitCode> codes;  // empty: every code
    bool simulate;
  };
  // A row's empty list of codes means that each code must be shown, which holds for flash and for
  // the program's own help. list reads no file, so it has neither the code for file errors nor the
  // one for a refused HEX file.
  const Row rows[] = {
      {{"inspect"}, {"Usage: updatefw inspect [OPTIONS] FILE", "--json"}, fileCodes, false},
      {{"plan"}, {"Usage: updatefw plan [OPTIONS] FILE"}, fileCodes, false},
      {{"convert"}, {"--record-size"}, fileCodes, false},
      {{"list"}, {"--json"}, {ExitCode::Success, ExitCode::Usage, ExitCode::Internal}, true},
      {{"flash"}, {"--allow-fixed-disk", "--jobs", "updatefw --simulate=... flash"}, {}, true},
      {{}, {"Commands:", "inspect", "flash", "--version", "updatefw COMMAND --help"}, {}, true},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = row.command;
    args.push_back("--help");
    SCOPED_TRACE(::testing::PrintToString(args));
    const clitest::Result help = Updatefw(args);
    EXPECT_EQ(help.code, 0);
    for (const std::string& part : row.has)
      EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
    // Compared as two truth values, so the text about the simulated machine must be absent where
    // simulate is false, not just present where it is true.
    EXPECT_EQ(help.out.find("MACHINE is a comma-separated list") != std::string::npos, row.simulate)
        << help.out;
    EXPECT_EQ(help.out.find("Exit status:"), help.out.rfind("Exit status:"));  // once
    for (const cli::ExitCodeInfo& info : cli::kExitCodes) {
      // Goes through the whole table of codes and not just the row's own, so a code shown by a
      // command that does not list it fails as well.
      const bool listed = row.codes.empty() || std::find(row.codes.begin(), row.codes.end(),
                                                         info.code) != row.codes.end();
      EXPECT_EQ(help.out.find(exitRow(info.code) + info.meaning + "\n") != std::string::npos,
                listed)
          << info.name;
    }
  }
}

TEST(CommandLine, HelpAndVersion) {
  const clitest::Result help = Updatefw({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* part :
       {"inspect", "plan", "convert", "--version", "Exit status:", " 15  the file cannot be opened",
        " 65  the HEX file is refused", " 28  the device has an auto contingent allegiance",
        "flash: 0 only when every device accepted all 35 commands and every log was written"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
  }
  const clitest::Result commandHelp = Updatefw({"convert", "-h"});
  EXPECT_EQ(commandHelp.code, 0);
  EXPECT_NE(commandHelp.out.find("--record-size"), std::string::npos) << commandHelp.out;

  for (const char* flag : {"-V", "--version"}) {
    const clitest::Result version = Updatefw({flag});
    EXPECT_EQ(version.code, 0);
    // Must be the start of the output. The leading 1. is part of the check, so a new major version
    // has to change it here.
    EXPECT_EQ(version.out.rfind("updatefw 1.", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("(built 20"), std::string::npos) << version.out;
  }
}

TEST(CommandLine, TheReadmeHasTheTableOfExitCodes) {
  std::ifstream readme(UPDATEFW_README);
  // Without the file the rows below would be empty, and the failure would look like a table gone
  // from the readme.
  ASSERT_TRUE(readme.good()) << UPDATEFW_README;
  std::vector<std::string> rows;
  bool inSection = false;  // the table of the section "Exit codes"; other tables have numbers too
  for (std::string line; std::getline(readme, line);) {
    // Each heading decides anew, so the next one after "Exit codes" ends the section, including a
    // heading of a lower level inside it.
    if (line.rfind("#", 0) == 0) inSection = line.find("Exit codes") != std::string::npos;
    // A row of the table has its code right after "| ", so a digit at index 2 tells it from the
    // header and the dashes. The size is tested first, as short lines have no index 2.
    if (inSection && line.size() > 2 && line[0] == '|' && line[2] >= '0' && line[2] <= '9')
      rows.push_back(line);
  }
  std::vector<std::string> expected;
  for (const cli::ExitCodeInfo& info : cli::kExitCodes) {
    // Built exactly as the readme has to write it, with the name in backticks. The lists are
    // compared in order, so the readme's rows follow the order of kExitCodes, and a changed
    // meaning has to be changed in both places.
    expected.push_back("| " + std::to_string(static_cast<int>(info.code)) + " | `" + info.name +
                       "` | " + info.meaning + " |");
  }
  EXPECT_EQ(rows, expected);
}

}  // namespace
