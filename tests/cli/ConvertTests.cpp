// convert as a user runs it on the files of the usual tools: the output loads with
// the loader to the image meant; a refusal leaves no file behind and IN untouched.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliRun.h"
#include "TestFiles.h"
#include "firmware/uCmd.h"

namespace {

using clitest::Record;
using clitest::Updatefw;
using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

// The bytes a file is meant to set, by image offset.
using Bytes = std::map<uint32_t, uint8_t>;

std::vector<unsigned> Pattern(std::size_t count, unsigned seed) {
  std::vector<unsigned> data;
  for (std::size_t i = 0; i < count; ++i) data.push_back(static_cast<unsigned>((seed + i * 7) & 0xFF));
  return data;
}

void Expect(Bytes& bytes, uint32_t offset, const std::vector<unsigned>& data) {
  for (std::size_t i = 0; i < data.size(); ++i) bytes[offset + static_cast<uint32_t>(i)] = static_cast<uint8_t>(data[i]);
}

std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(testfiles::Portable(dir.File("")))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Loads the file with the loader and compares the image with the bytes meant.
void ExpectLoadsTo(const std::string& file, const Bytes& bytes) {
  std::memset(FwImage, 0, sizeof FwImage);
  std::memset(FwBlocks, 0, sizeof FwBlocks);
  ASSERT_EQ(FetchFwCode(file, ProgressStub, 0), 1);
  std::vector<uint8_t> expected(kImageSize, 0);
  for (const auto& [offset, value] : bytes) expected[offset] = value;
  for (std::size_t at = 0; at < kImageSize; ++at) {
    ASSERT_EQ(FwImage[at], expected[at]) << "image offset " << std::hex << at;
  }
}

// A row: a file as one of the usual tools writes it, and the bytes it means.
struct ToolFile {
  const char* name;
  std::string text;
  Bytes bytes;
  std::size_t notes;  // start addresses dropped, a missing end record
};

ToolFile ObjcopyStyle() {
  // objcopy: extended segment addresses for 0x10000 to 0xFFFFF, a start segment address.
  ToolFile file{"objcopy", "", {}, 1};
  const auto low = Pattern(16, 1), block = Pattern(16, 2), high = Pattern(16, 3);
  file.text += Record(0, 0x0100, low) + "\n";
  file.text += Record(2, 0, {0x10, 0x00}) + "\n";  // segment 0x1000: base 0x10000
  file.text += Record(0, 0xF000, block) + "\n";
  file.text += Record(2, 0, {0x5F, 0xFF}) + "\n";  // segment 0x5FFF: base 0x5FFF0
  file.text += Record(0, 0x0010, high) + "\n";     // 0x60000: bank 6
  file.text += Record(3, 0, {0x00, 0x00, 0x01, 0x00}) + "\n";
  file.text += ":00000001FF\n";
  Expect(file.bytes, 0x0100, low);
  Expect(file.bytes, 0x1F000, block);
  Expect(file.bytes, 0x60000, high);
  return file;
}

ToolFile SrecCatStyle() {
  // srec_cat with -Output_Block_Size 255: 255-byte records, linear addresses, a start address.
  ToolFile file{"srec_cat", "", {}, 1};
  file.text += Record(4, 0, {0x00, 0x02}) + "\r\n";
  const auto first = Pattern(255, 9), second = Pattern(255, 77);
  file.text += Record(0, 0xF000, first) + "\r\n";
  file.text += Record(0, 0xF0FF, second) + "\r\n";
  file.text += Record(5, 0, {0x00, 0x02, 0xF0, 0x00}) + "\r\n";
  file.text += ":00000001FF\r\n";
  Expect(file.bytes, 0x2F000, first);
  Expect(file.bytes, 0x2F0FF, second);
  return file;
}

ToolFile IntelhexStyle() {
  // python intelhex: lower-case is not its style, but other tools write it; a record
  // crossing 0xFFFF continues in the next bank as the loader has it; no end record.
  ToolFile file{"intelhex", "", {}, 1};
  const auto crossing = Pattern(16, 5), top = Pattern(32, 11);
  file.text += Record(4, 0, {0x00, 0x1F}) + "\n";
  file.text += Record(0, 0xFFE0, top) + "\n";
  file.text += Record(4, 0, {0x00, 0x00}) + "\n";
  std::string lower = Record(0, 0xFFF8, crossing);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  file.text += lower + "\n";
  Expect(file.bytes, 0x1FFFE0, top);
  Expect(file.bytes, 0xFFF8, crossing);
  return file;
}

class Convert : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(Convert, FilesOfTheUsualToolsLoadToTheImageMeant) {
  for (const ToolFile& tool : {ObjcopyStyle(), SrecCatStyle(), IntelhexStyle()}) {
    SCOPED_TRACE(tool.name);
    const std::string in = dir_.File(std::string(tool.name) + ".hex");
    const std::string out = dir_.File(std::string(tool.name) + "-loader.hex");
    WriteBytes(in, tool.text);

    // The loader refuses the objcopy and srec_cat files as they are.
    const clitest::Result before = Updatefw({"inspect", in});
    EXPECT_EQ(before.code, std::string(tool.name) == "intelhex" ? 0 : 65) << before.out;

    for (const char* size : {"16", "32"}) {
      const clitest::Result result = Updatefw({"convert", in, out, "--record-size", size});
      ASSERT_EQ(result.code, 0) << result.err;
      EXPECT_EQ(result.LastLine(), "exit 0: success");
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), static_cast<long>(tool.notes)) << result.err;
      ExpectLoadsTo(out, tool.bytes);
      // Records of at most the size asked for, one type-04 record per bank, CR LF, an end record.
      const std::string text = ReadBytes(out);
      const std::size_t maxLine = 11 + 2 * static_cast<std::size_t>(std::stoi(size));
      std::size_t lineStart = 0, selectors = 0;
      for (std::size_t end; (end = text.find("\r\n", lineStart)) != std::string::npos; lineStart = end + 2) {
        const std::string line = text.substr(lineStart, end - lineStart);
        EXPECT_LE(line.size(), maxLine) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        selectors += line.compare(7, 2, "04") == 0;
      }
      EXPECT_EQ(lineStart, text.size());
      EXPECT_GE(text.size(), 13u);
      EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
      std::set<uint32_t> banks;
      for (const auto& entry : tool.bytes) banks.insert(entry.first >> 16);
      EXPECT_EQ(selectors, banks.size());
      EXPECT_EQ(Updatefw({"inspect", out}).code, 0);
    }
  }
}

TEST_F(Convert, JsonReportsTheNotesAndTheResult) {
  const std::string in = dir_.File("in.hex"), out = dir_.File("out.hex");
  WriteBytes(in, ObjcopyStyle().text);
  const clitest::Result result = Updatefw({"convert", "--json", in, out});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto report = result.Objects().at(0);
  EXPECT_EQ(report["type"], "convert");
  EXPECT_EQ(report["bytes_set"], 48);
  EXPECT_EQ(report["banks"], nlohmann::json::array({0, 1, 6}));
  EXPECT_EQ(report["records"], 3);
  ASSERT_EQ(report["notes"].size(), 1u);
  EXPECT_EQ(report["notes"][0]["line"], 6);
  EXPECT_NE(report["notes"][0]["message"].get<std::string>().find("start segment address"), std::string::npos);
}

// A row: a file the strict reading refuses, and the reason it must give.
struct StrictCase {
  const char* name;
  std::string text;
  std::string kind;
  std::string reason;
};

const StrictCase kStrictRefusals[] = {
    {"Checksum", ":0100000055AB\n", "checksum", "line 1: checksum 0xAB, expected 0xAA"},
    {"NotARecord", ":0100000055AA\n;comment\n", "not-a-record", "line 2: does not begin with ':'"},
    {"TrailingSpace", ":0100000055AA \n", "not-hex", "line 1, column 14: ' ' is not a hex digit"},
    {"ShortByOneByte", ":02000000551C\n", "length", "line 1: byte count 2 but 1 data bytes"},
    // The checksum is right over every byte of the line: only the count gives it away.
    {"LongByOneByte", ":01000000556644\n", "length", "line 1: byte count 1 but 2 data bytes"},
    {"OddDigits", ":0100000055A\n", "length", "line 1: 12 characters do not make a record"},
    {"UnknownType", ":0100000655A4\n", "record-type", "line 1: record type 06 is not an Intel HEX record type"},
    {"OutsideTheImage", ":020000040800F2\n:0100000055AA\n", "outside-image",
     "line 2: data at 0x8000000 is outside the 2 MiB image (0x000000 to 0x1FFFFF)"},
    {"BankSelectHighBits", ":020000040103F6\n:0100000055AA\n", "outside-image",
     "line 2: data at 0x1030000 is outside the 2 MiB image (0x000000 to 0x1FFFFF)"},
    {"BytesSetTwiceWithAnotherValue", Record(0, 0x10, {0x55, 0x66}) + "\n" + Record(0, 0x11, {0x77}) + "\n", "overlap",
     "line 2: image offset 0x000011 set to 0x77, but line 1 set it to 0x66"},
    {"AfterEndOfFile", ":00000001FF\n:0100000055AA\n", "after-end-of-file",
     "line 2: a record after the end-of-file record of line 1"},
    {"EndRecordWithData", ":0100000100FE\n", "length", "line 1: byte count 1 in an end-of-file record, which has 0"},
    {"NulByte", std::string(":0100000055AA\n:01\0", 18), "nul-byte", "line 2: a NUL byte; a HEX file is text"},
};

TEST_F(Convert, StrictRefusalsLeaveNoFileBehind) {
  // An OUT that is there already stays as it was, too.
  for (const StrictCase& c : kStrictRefusals) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string in = dir.File("in.hex"), out = dir.File("out.hex");
    WriteBytes(in, c.text);
    const clitest::Result result = Updatefw({"convert", in, out});
    EXPECT_EQ(result.code, 65);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_EQ(result.LastLine(), "exit 65: the HEX file is refused");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"in.hex"});
    EXPECT_EQ(ReadBytes(in), c.text);

    WriteBytes(out, "old");
    EXPECT_EQ(Updatefw({"convert", in, out}).code, 65);
    EXPECT_EQ(ReadBytes(out), "old");
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"in.hex", "out.hex"}));
    std::filesystem::remove(testfiles::Portable(out));

    const clitest::Result json = Updatefw({"convert", "-j", in, out});
    EXPECT_EQ(json.Objects().at(0)["error"]["kind"], c.kind);
  }
}

TEST_F(Convert, SameValueWrittenTwiceIsNoOverlap) {
  const std::string in = dir_.File("in.hex"), out = dir_.File("out.hex");
  WriteBytes(in, Record(0, 0x10, {0x55, 0x66}) + "\n" + Record(0, 0x11, {0x66, 0x77}) + "\n:00000001FF\n");
  ASSERT_EQ(Updatefw({"convert", in, out}).code, 0);
  Bytes bytes;
  Expect(bytes, 0x10, {0x55, 0x66, 0x77});
  ExpectLoadsTo(out, bytes);
}

TEST_F(Convert, NeverWritesOverTheInput) {
  const std::string in = dir_.File("in.hex");
  const std::string text = ObjcopyStyle().text;
  WriteBytes(in, text);
  for (const std::string& out : {in, dir_.File("./in.hex")}) {
    const clitest::Result result = Updatefw({"convert", in, out});
    EXPECT_EQ(result.code, 1) << out;
    EXPECT_NE(result.err.find("OUT is the input file"), std::string::npos) << result.err;
  }
  EXPECT_EQ(ReadBytes(in), text);
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"in.hex"});
}

TEST_F(Convert, ReplacesAnOldOutput) {
  const std::string in = dir_.File("in.hex"), out = dir_.File("out.hex");
  WriteBytes(in, SrecCatStyle().text);
  WriteBytes(out, std::string(100000, 'x'));
  ASSERT_EQ(Updatefw({"convert", in, out}).code, 0);
  ExpectLoadsTo(out, SrecCatStyle().bytes);
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"in.hex", "out.hex"}));
}

TEST_F(Convert, FilesThatCannotBeReadOrWrittenAreExit15) {
  const std::string in = dir_.File("in.hex");
  WriteBytes(in, ObjcopyStyle().text);
  const clitest::Result missing = Updatefw({"convert", dir_.File("missing.hex"), dir_.File("out.hex")});
  EXPECT_EQ(missing.code, 15);
  EXPECT_NE(missing.err.find("cannot be opened"), std::string::npos) << missing.err;

  const clitest::Result unwritable = Updatefw({"convert", in, dir_.File("no-such-folder/out.hex")});
  EXPECT_EQ(unwritable.code, 15);
  EXPECT_NE(unwritable.err.find("OUT cannot be written"), std::string::npos) << unwritable.err;
  EXPECT_EQ(unwritable.LastLine(), "exit 15: the file cannot be opened or read, OUT cannot be written, or a log cannot be written");
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"in.hex"});
}

}  // namespace
