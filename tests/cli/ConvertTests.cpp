// convert as a user runs it on the files of the usual tools: the output loads with
// the loader to the image meant; a refusal leaves no file behind and IN untouched.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <functional>
#include <iostream>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "CliRun.h"
#include "TestFiles.h"
#include "firmware/Crc32.h"
#include "firmware/uCmd.h"
#include "sim/SimMachine.h"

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
  for (std::size_t i = 0; i < count; ++i)
    data.push_back(static_cast<unsigned>((seed + i * 7) & 0xFF));
  return data;
}

void Expect(Bytes& bytes, uint32_t offset, const std::vector<unsigned>& data) {
  for (std::size_t i = 0; i < data.size(); ++i)
    bytes[offset + static_cast<uint32_t>(i)] = static_cast<uint8_t>(data[i]);
}

std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(testfiles::Portable(dir.File("")))) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Loads the file with the loader and compares the image with the bytes meant.
void ExpectLoadsTo(const std::string& file, const Bytes& bytes) {
  // The image and blocks are globals that keep the previous load, so without clearing them, bytes
  // missing from this file could pass on old content.
  std::memset(FwImage, 0, sizeof FwImage);
  std::memset(FwBlocks, 0, sizeof FwBlocks);
  ASSERT_EQ(FetchFwCode(file, ProgressStub, 0), 1);
  // Offsets outside the map are expected to be zero, so a byte written to a wrong place fails too.
  std::vector<uint8_t> expected(kImageSize, 0);
  for (const auto& [offset, value] : bytes) expected[offset] = value;
  for (std::size_t at = 0; at < kImageSize; ++at) {
    // Fatal, so a wrong image reports its first bad offset instead of one failure for each of up
    // to two million bytes.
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
  // Different seeds keep the three blocks apart, so a block loaded at another's address is
  // noticed.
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
  // 0xF000 + 255 = 0xF0FF, so the second record starts right where the first ends; converting has
  // to split both into shorter ones.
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
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'),
                static_cast<long>(tool.notes))
          << result.err;
      ExpectLoadsTo(out, tool.bytes);
      // Records of at most the size asked for, one type-04 record per bank, CR LF, an end record.
      const std::string text = ReadBytes(out);
      const std::size_t maxLine = 11 + 2 * static_cast<std::size_t>(std::stoi(size));
      std::size_t lineStart = 0, selectors = 0;
      for (std::size_t end; (end = text.find("\r\n", lineStart)) != std::string::npos;
           lineStart = end + 2) {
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
  EXPECT_NE(report["notes"][0]["message"].get<std::string>().find("start segment address"),
            std::string::npos);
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
    {"SpaceInsideARecord", ":01000000 55AA\n", "not-hex",
     "line 1, column 10: ' ' is not a hex digit"},
    {"IndentedRecord", " :0100000055AA\n", "not-a-record", "line 1: does not begin with ':'"},
    {"BadDigitAfterAByteOrderMark", "\xEF\xBB\xBF:01000000G5AA\n", "not-hex",
     "line 1, column 13: 'G' is not a hex digit"},
    {"ShortByOneByte", ":02000000551C\n", "length", "line 1: byte count 2 but 1 data byte"},
    {"OneCharacter", ":\n", "length", "line 1: 1 character does not make a record"},
    // The checksum is right over every byte of the line: only the count gives it away.
    {"LongByOneByte", ":01000000556644\n", "length", "line 1: byte count 1 but 2 data bytes"},
    {"OddDigits", ":0100000055A\n", "length", "line 1: 12 characters do not make a record"},
    {"UnknownType", ":0100000655A4\n", "record-type",
     "line 1: record type 06 is not an Intel HEX record type"},
    {"OutsideTheImage", ":020000040800F2\n:0100000055AA\n", "outside-image",
     "line 2: data at 0x8000000 is outside the 2 MiB image (0x000000 to 0x1FFFFF)"},
    {"BankSelectHighBits", ":020000040103F6\n:0100000055AA\n", "outside-image",
     "line 2: data at 0x1030000 is outside the 2 MiB image (0x000000 to 0x1FFFFF)"},
    {"BytesSetTwiceWithAnotherValue",
     Record(0, 0x10, {0x55, 0x66}) + "\n" + Record(0, 0x11, {0x77}) + "\n", "overlap",
     "line 2: image offset 0x000011 set to 0x77, but line 1 set it to 0x66"},
    {"AfterEndOfFile", ":00000001FF\n:0100000055AA\n", "after-end-of-file",
     "line 2: a record after the end-of-file record of line 1"},
    {"EndRecordWithTwoBytes", ":020000010000FD\n", "length",
     "line 1: byte count 2 in an end-of-file record, which has 0"},
    {"EndRecordWithOneByteAndABadChecksum", ":0100000100FF\n", "checksum",
     "line 1: checksum 0xFF, expected 0xFE"},
    {"NulByte", std::string(":0100000055AA\n:01\0", 18), "nul-byte",
     "the text ends at a NUL byte at line 2, column 4: the loader ignores it and the 0 bytes after "
     "it; a HEX file is text"},
    {"NulBeforeMoreRecords", std::string(":0100000055AA\n\0:0100010066\n:00000001FF\n", 39),
     "nul-byte",
     "the text ends at a NUL byte at line 2, column 1: the loader ignores it and the 24 bytes "
     "after it (2 lines of records "
     "among them); a HEX file is text"},
};

TEST_F(Convert, StrictRefusalsLeaveNoFileBehind) {
  // An OUT that is there already stays as it was, too.
  for (const StrictCase& c : kStrictRefusals) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so the listings below hold only this row's files.
    TempDir dir;
    const std::string in = dir.File("in.hex"), out = dir.File("out.hex");
    WriteBytes(in, c.text);
    const clitest::Result result = Updatefw({"convert", in, out});
    EXPECT_EQ(result.code, 65);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_EQ(result.LastLine(), "exit 65: the HEX file is refused");
    // Rules out a partial output and a leftover temporary file alike.
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"in.hex"});
    EXPECT_EQ(ReadBytes(in), c.text);

    WriteBytes(out, "old");
    EXPECT_EQ(Updatefw({"convert", in, out}).code, 65);
    EXPECT_EQ(ReadBytes(out), "old");
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"in.hex", "out.hex"}));
    // Clears the old output away, so the JSON run again starts without one.
    std::filesystem::remove(testfiles::Portable(out));

    const clitest::Result json = Updatefw({"convert", "-j", in, out});
    // In JSON mode the refusal is an object on the output stream, which stays empty in the text
    // run above.
    EXPECT_EQ(json.Objects().at(0)["error"]["kind"], c.kind);
  }
}

TEST_F(Convert, SameValueWrittenTwiceIsNoOverlap) {
  const std::string in = dir_.File("in.hex"), out = dir_.File("out.hex");
  WriteBytes(
      in, Record(0, 0x10, {0x55, 0x66}) + "\n" + Record(0, 0x11, {0x66, 0x77}) + "\n:00000001FF\n");
  ASSERT_EQ(Updatefw({"convert", in, out}).code, 0);
  Bytes bytes;
  Expect(bytes, 0x10, {0x55, 0x66, 0x77});
  ExpectLoadsTo(out, bytes);
}

TEST_F(Convert, NeverWritesOverTheInput) {
  const std::string in = dir_.File("in.hex");
  const std::string text = ObjcopyStyle().text;
  WriteBytes(in, text);
  // The second spelling names the same file by a different string, so comparing the two arguments
  // as text is not enough to catch it.
  for (const std::string& out : {in, dir_.File("./in.hex")}) {
    const clitest::Result result = Updatefw({"convert", in, out});
    EXPECT_EQ(result.code, 1) << out;
    EXPECT_NE(result.err.find("OUT is the input file"), std::string::npos) << result.err;
  }
  // The refusal has to come before OUT is opened for writing, as that would already empty the
  // input.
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

// The system's words for "no such file", as this platform has them.
#ifdef _WIN32
const char* const kNoSuchFile =
    nullptr;  // Windows and Wine word it differently; some reason must follow
#else
const char* const kNoSuchFile = "No such file or directory";
#endif

// The message must name the failure and end with the system's reason.
void ExpectReason(const std::string& message, const std::string& failure, const char* reason) {
  ASSERT_EQ(message.rfind(failure + ": ", 0), 0u) << message;
  if (reason != nullptr) {
    EXPECT_EQ(message, failure + ": " + reason);
  } else {
    EXPECT_GT(message.size(), failure.size() + 2) << message;
  }
}

TEST_F(Convert, FilesThatCannotBeReadOrWrittenAreExit15WithTheSystemsReason) {
  const std::string in = dir_.File("in.hex");
  WriteBytes(in, ObjcopyStyle().text);
  std::filesystem::create_directory(testfiles::Portable(dir_.File("folder")));
  struct Row {
    std::vector<std::string> args;
    std::string kind;
    std::string failure;
    const char* reason;
  };
  const Row rows[] = {
      {{dir_.File("missing.hex"), dir_.File("out.hex")},
       "cannot-open",
       "the file cannot be opened",
       kNoSuchFile},
      {{dir_.File("folder"), dir_.File("out.hex")},
       "cannot-open",
       "the file cannot be opened",
       "Is a directory"},
      {{in, dir_.File("no-such-folder/out.hex")},
       "cannot-write",
       "OUT cannot be written",
       kNoSuchFile},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const clitest::Result text = Updatefw(args);
    EXPECT_EQ(text.code, 15);
    EXPECT_EQ(text.LastLine(),
              "exit 15: the file cannot be opened or read, OUT cannot be written, or a log cannot "
              "be written");
    args.push_back("--json");
    const clitest::Result json = Updatefw(args);
    EXPECT_EQ(json.code, 15);
    const auto error = json.Objects().at(0)["error"];
    EXPECT_EQ(error["kind"], row.kind);
    const std::string message = error["message"];
    ExpectReason(message, row.failure, row.reason);
    EXPECT_NE(text.err.find(": " + message + "\n"), std::string::npos) << text.err;
  }
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"folder", "in.hex"}));
}

// A name convert must not replace: it stays what it was, and no file is left beside it.
struct NodeCase {
  const char* name;
  std::function<bool(const std::string&)> make;  // false: cannot be made here
  std::string says;
};

TEST_F(Convert, OutThatIsNoRegularFileIsRefusedAndLeftAsItWas) {
  const std::string in = dir_.File("in.hex");
  WriteBytes(in, ObjcopyStyle().text);
  std::vector<NodeCase> nodes{{"folder",
                               [](const std::string& name) {
                                 return std::filesystem::create_directory(
                                     testfiles::Portable(name));
                               },
                               "OUT is a directory, not a regular file; nothing was written"}};
#ifndef _WIN32
  nodes.push_back({"fifo",
                   [](const std::string& name) { return ::mkfifo(name.c_str(), 0644) == 0; },
                   "OUT is a pipe or socket, not a regular file; nothing was written"});
  // The node of /dev/null itself: only root may make one.
  nodes.push_back({"null-device",
                   [](const std::string& name) {
                     return ::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
                   },
                   "OUT is a device, not a regular file; nothing was written"});
#endif
  for (const NodeCase& node : nodes) {
    SCOPED_TRACE(node.name);
    TempDir dir;
    const std::string source = dir.File("in.hex"), out = dir.File(node.name);
    WriteBytes(source, ObjcopyStyle().text);
    if (!node.make(out)) {
      std::cerr << "*** SKIPPED: " << node.name
                << " cannot be made by this user (not root?); its refusal is untested\n";
      continue;
    }
    const auto before = std::filesystem::symlink_status(testfiles::Portable(out)).type();
    const clitest::Result text = Updatefw({"convert", source, out});
    EXPECT_EQ(text.code, 15);
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find("updatefw: " + out + ": " + node.says + "\n"), std::string::npos)
        << text.err;
    const clitest::Result json = Updatefw({"convert", "--json", source, out});
    EXPECT_EQ(json.code, 15);
    EXPECT_EQ(json.Objects().at(0)["error"]["kind"], "not-a-file");
    EXPECT_EQ(json.Objects().at(0)["error"]["message"], node.says);
    EXPECT_EQ(std::filesystem::symlink_status(testfiles::Portable(out)).type(), before);
    std::vector<std::string> expected{"in.hex", node.name};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(dir), expected);
  }
#ifdef _WIN32
  // The null device of Windows, by its reserved name.
  const clitest::Result device = Updatefw({"convert", in, "NUL"});
  EXPECT_EQ(device.code, 15) << device.err;
  EXPECT_NE(device.err.find("OUT is a device"), std::string::npos) << device.err;
#endif
  // Never the machine's own /dev/null: a fault here would replace it for everyone.
}

#ifndef _WIN32
TEST_F(Convert, SymbolicLinkOutIsReplacedAndWhatItPointsToIsLeftAlone) {
  // Following the link would write wherever it leads (a planted link to a system file,
  // a device); replacing it changes nothing but the name given.
  const std::string in = dir_.File("in.hex"), target = dir_.File("target.hex"),
                    link = dir_.File("out.hex");
  WriteBytes(in, SrecCatStyle().text);
  WriteBytes(target, "keep me");
  std::filesystem::create_symlink("target.hex", link);
  const clitest::Result result = Updatefw({"convert", in, link});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_NE(result.err.find("updatefw: note: OUT was a symbolic link to target.hex; it is replaced "
                            "by the file written, "
                            "and what it pointed to is unchanged"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(std::filesystem::symlink_status(link).type(), std::filesystem::file_type::regular);
  EXPECT_EQ(ReadBytes(target), "keep me");
  ExpectLoadsTo(link, SrecCatStyle().bytes);
}

// A link to a device, a pipe or into /proc names that device or stream (/dev/stdout ->
// /proc/self/fd/1): replacing it would take the name from the system, so it is refused
// as the device would be, and left as it was.
TEST_F(Convert, SymbolicLinkToADeviceOrStreamIsRefusedAndLeftAsItWas) {
  const std::string in = dir_.File("in.hex");
  WriteBytes(in, SrecCatStyle().text);
  struct Row {
    const char* name;
    std::function<bool(const std::string&)> makeTarget;  // false: cannot be made here
    const char* target;
    const char* says;
  };
  const Row rows[] = {
      // The test's own null device node (only root may make one), never the machine's.
      {"null-device",
       [](const std::string& name) {
         return ::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       "null-device", "OUT is a symbolic link to a device, not a regular file"},
      {"fifo", [](const std::string& name) { return ::mkfifo(name.c_str(), 0644) == 0; }, "fifo",
       "OUT is a symbolic link to a pipe or socket, not a regular file"},
      // What /dev/stdout is; fd 1 may be a regular file (a test's output): still refused.
      {"stdout", [](const std::string&) { return true; }, "/proc/self/fd/1",
       "OUT is a symbolic link to a process's open file, not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.makeTarget(dir_.File(row.name))) {
      std::cerr << "*** SKIPPED: " << row.name << " cannot be made by this user (not root?)\n";
      continue;
    }
    const std::string link = dir_.File(std::string("link-to-") + row.name);
    std::filesystem::create_symlink(row.target, link);
    const clitest::Result result = Updatefw({"convert", in, link});
    EXPECT_EQ(result.code, 15) << result.err;
    EXPECT_NE(result.err.find(row.says + std::string("; nothing was written\n")), std::string::npos)
        << result.err;
    EXPECT_EQ(std::filesystem::symlink_status(link).type(), std::filesystem::file_type::symlink);
    EXPECT_EQ(std::filesystem::read_symlink(link), row.target);
  }
}

TEST_F(Convert, PermissionDeniedIsSaidInTheSystemsWords) {
  // As root nothing is denied: the commands run in a child that has become nobody.
  const std::string in = dir_.File("in.hex"), locked = dir_.File("locked.hex"),
                    folder = dir_.File("read-only");
  WriteBytes(in, ObjcopyStyle().text);
  WriteBytes(locked, ObjcopyStyle().text);
  std::filesystem::create_directory(folder);
  ::chmod(locked.c_str(), 0);
  ::chmod(folder.c_str(), 0555);
  const std::vector<std::vector<std::string>> commands{
      {"convert", "--json", locked, dir_.File("out.hex")},
      {"convert", "--json", in, folder + "/out.hex"},
      {"inspect", "--json", locked},
      {"plan", "--json", locked},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeEnds[0]);
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
      const clitest::Result result = Updatefw(command);
      const std::string report = std::to_string(result.code) + "\n" + result.out;
      ssize_t ignored = ::write(pipeEnds[1], report.data(), report.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      report.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child could not become nobody: " << status;
    const std::size_t newline = report.find('\n');
    ASSERT_NE(newline, std::string::npos) << report;
    EXPECT_EQ(report.substr(0, newline), "15");
    const auto error = nlohmann::json::parse(report.substr(newline + 1))["error"];
    const std::string message = error["message"];
    EXPECT_EQ(message, error["kind"] == "cannot-write"
                           ? "OUT cannot be written: Permission denied"
                           : "the file cannot be opened: Permission denied");
  }
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"in.hex", "locked.hex", "read-only"}));
}
#endif

// A row: what convert's strict reading takes although it is not quite right, with the
// note it must give; the output loads to the bytes meant.
struct HarmlessCase {
  const char* name;
  std::string text;
  std::string note;
};

TEST_F(Convert, HarmlessOddsAreTakenWithANote) {
  const std::string data = Record(0, 0xF010, {0x55, 0x66});
  Bytes bytes;
  Expect(bytes, 0xF010, {0x55, 0x66});
  const HarmlessCase cases[] = {
      {"EndRecordWithOneByte", data + "\r\n:0100000100FE\r\n",
       "line 2: an end-of-file record with byte count 1; its data byte 0x00 dropped"},
      {"TrailingSpacesAndTabs", data + " \t \r\n\t\r\n:00000001FF  \r\n",
       "spaces or tabs at the end of 3 lines dropped; the first is line 1"},
      {"OneTrailingSpace", data + "\r\n:00000001FF \r\n",
       "spaces or tabs at the end of 1 line dropped; the first is line 2"},
      {"ByteOrderMark", "\xEF\xBB\xBF" + data + "\r\n:00000001FF\r\n",
       "line 1: a UTF-8 byte order mark before the record, dropped"},
      // srec_cat -address-length=2 writes the start address there
      {"StartAddressInTheEndRecord", data + "\r\n:00F01001FF\r\n",
       "line 2: start address 0xF010 in the end-of-file record dropped; the device takes no "
       "start address"},
  };
  for (const HarmlessCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir_.File("in.hex"), out = dir_.File("out.hex");
    WriteBytes(in, c.text);
    const clitest::Result result = Updatefw({"convert", in, out});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "updatefw: note: " + c.note + "\n");
    ExpectLoadsTo(out, bytes);
    const clitest::Result json = Updatefw({"convert", "--json", in, out});
    ASSERT_EQ(json.code, 0);
    EXPECT_EQ(json.Objects().at(0)["notes"].at(0)["message"], c.note);
  }
}

// Data that reaches no download block converts, and is noted: the device would get none of it.
TEST_F(Convert, DataOutsideEveryBlockIsNoted) {
  const std::string in = dir_.File("in.hex"), out = dir_.File("out.hex");
  const std::string note =
      "no byte lies in a download block (bank offsets 0xF000 to 0xFFFF), the only bytes an "
      "update sends: the device would get zeros only; updatefw inspect OUT says where the data "
      "lies";
  struct Row {
    std::string text;
    bool noted;
  };
  const Row rows[] = {
      {Record(0, 0x0100, {1, 2}) + "\n" + Record(4, 0, {0, 3}) + "\n" + Record(0, 0xEFFF, {3}) +
           "\n",
       true},
      {Record(0, 0x0100, {1, 2}) + "\n" + Record(4, 0, {0, 3}) + "\n" + Record(0, 0xF000, {3}) +
           "\n",
       false},  // one byte at bank 3's block is enough
  };
  for (const Row& row : rows) {
    WriteBytes(in, row.text + ":00000001FF\n");
    const clitest::Result text = Updatefw({"convert", in, out});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.err, row.noted ? "updatefw: note: " + note + "\n" : "") << text.err;
    const clitest::Result json = Updatefw({"convert", "--json", in, out});
    ASSERT_EQ(json.code, 0);
    EXPECT_EQ(json.Objects().at(0)["notes"].size(), row.noted ? 1u : 0u);
  }
  // --fill sets every block: nothing to note.
  WriteBytes(in, rows[0].text);
  const clitest::Result filled = Updatefw({"convert", in, out, "--fill", "0xFF"});
  EXPECT_EQ(filled.err.find("no byte lies"), std::string::npos) << filled.err;
}

TEST_F(Convert, CountsAgreeWithTheirWords) {
  const std::string in = dir_.File("in.hex"), out = dir_.File("out.hex");
  WriteBytes(in, Record(0, 0xF000, {0x55}) + "\r\n:00000001FF\r\n");
  const clitest::Result one = Updatefw({"convert", in, out});
  ASSERT_EQ(one.code, 0) << one.err;
  EXPECT_NE(one.out.find(": 1 byte in 1 bank, 1 data record of up to 16 bytes;"), std::string::npos)
      << one.out;
  WriteBytes(in, Record(0, 0xF000, {0x55, 0x66}) + "\r\n" + Record(4, 0, {0, 1}) + "\r\n" +
                     Record(0, 0xF010, {1}) + "\r\n");
  const clitest::Result two = Updatefw({"convert", in, out});
  ASSERT_EQ(two.code, 0) << two.err;
  EXPECT_NE(two.out.find(": 3 bytes in 2 banks, 2 data records of up to 16 bytes;"),
            std::string::npos)
      << two.out;
}

TEST_F(Convert, BinaryInputIsNamedWithHowToMakeHexOfIt) {
  const std::string in = dir_.File("fw.bin"), out = dir_.File("out.hex");
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37 + 11) & 0xFF);
  WriteBytes(in, binary);
  const clitest::Result result = Updatefw({"convert", "--json", in, out});
  EXPECT_EQ(result.code, 65);
  const std::string hint = result.Objects().at(0)["error"]["hint"];
  EXPECT_NE(hint.find("looks binary"), std::string::npos) << hint;
  EXPECT_NE(hint.find("updatefw convert fw.bin OUT --binary-at ADDR"), std::string::npos) << hint;
  EXPECT_NE(hint.find("objcopy -I binary -O ihex fw.bin fw.hex"), std::string::npos) << hint;
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"fw.bin"});
}

// A file linked for a microcontroller's flash at 0x08000000: its bytes at 0x0800F000
// (bank 0's block once moved) and 0x08030010, and a start linear address.
std::string LinkedAt0x08000000() {
  return Record(4, 0, {0x08, 0x00}) + "\n" + Record(0, 0xF000, Pattern(16, 2)) + "\n" +
         Record(4, 0, {0x08, 0x03}) + "\n" + Record(0, 0x0010, Pattern(8, 3)) + "\n" +
         Record(5, 0, {0x08, 0x00, 0xF0, 0x00}) + "\n" + ":00000001FF\n";
}

TEST_F(Convert, OffsetAndBaseMoveEveryAddressBeforeItIsPlaced) {
  const std::string in = dir_.File("linked.hex"), out = dir_.File("out.hex");
  WriteBytes(in, LinkedAt0x08000000());
  Bytes moved;
  Expect(moved, 0xF000, Pattern(16, 2));
  Expect(moved, 0x30010, Pattern(8, 3));
  Bytes up;  // --offset=+0x1000 on a file at 0: everything one block up
  Expect(up, 0xF000 + 0x1000, Pattern(16, 2));
  struct Case {
    std::vector<std::string> options;
    const Bytes* bytes;
    int64_t offset;
  };
  const std::vector<Case> cases = {
      {{"--base", "0x08000000"}, &moved, -0x08000000},
      {{"--base=134217728"}, &moved, -0x08000000},
      {{"--offset", "-0x08000000"}, &moved, -0x08000000},
      {{"--offset=-0x08000000"}, &moved, -0x08000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"convert", "--json", in, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const clitest::Result result = Updatefw(args);
    ASSERT_EQ(result.code, 0) << result.out << result.err;
    EXPECT_EQ(result.Objects().at(0)["offset"], c.offset);
    ExpectLoadsTo(out, *c.bytes);
  }
  // A positive move of a file at 0.
  const std::string low = dir_.File("low.hex");
  WriteBytes(low, Record(0, 0xE000, Pattern(16, 2)) + "\n:00000001FF\n");
  ASSERT_EQ(Updatefw({"convert", low, out, "--offset", "0x2000"}).code, 0);
  ExpectLoadsTo(out, up);
}

TEST_F(Convert, DataOutsideTheImageAfterTheMoveIsRefusedWithItsLine) {
  const std::string in = dir_.File("linked.hex"), out = dir_.File("out.hex");
  WriteBytes(in, LinkedAt0x08000000());
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--offset=-0x08010000"},
       "line 2: data at 0x800F000, moved by -0x8010000 to -0x1000, is outside the 2 MiB image"},
      {{"--base", "0x07E00000"},
       "line 2: data at 0x800F000, moved by -0x7E00000 to 0x20F000, is outside"},
  };
  for (const auto& [options, says] : cases) {
    std::vector<std::string> args = {"convert", in, out};
    args.insert(args.end(), options.begin(), options.end());
    const clitest::Result result = Updatefw(args);
    EXPECT_EQ(result.code, 65) << result.err;
    EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(testfiles::Portable(out)));
  }
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--offset", "abc"},
                                                {"--base", "-0x1000"},
                                                {"--offset", "0x100000000"},
                                                {"--offset=-1", "--base", "0"}}) {
    std::vector<std::string> args = {"convert", in, out};
    args.insert(args.end(), wrong.begin(), wrong.end());
    EXPECT_EQ(Updatefw(args).code, 1) << ::testing::PrintToString(wrong);
  }
}

// A file linked for 0x08000000 is named so, with the command that moves it, by the
// refusal of inspect and convert and by inspect's warnings when the loader takes it.
TEST_F(Convert, DataLinkedForAnotherBaseIsNamedWithTheCommandThatMovesIt) {
  const std::string refused = dir_.File("linked.hex"), loads = dir_.File("loads.hex");
  WriteBytes(refused, LinkedAt0x08000000());
  std::string text = LinkedAt0x08000000();
  text.erase(text.find(":04000005"), 20);  // no start address: the loader takes it
  WriteBytes(loads, text);
  const std::string advice = "as if linked for base 0x08000000: updatefw convert ";
  const clitest::Result converted = Updatefw({"convert", refused, dir_.File("out.hex")});
  EXPECT_EQ(converted.code, 65);
  EXPECT_NE(converted.err.find(advice + refused + " OUT --base 0x08000000"), std::string::npos)
      << converted.err;
  const clitest::Result inspected = Updatefw({"inspect", refused});
  EXPECT_EQ(inspected.code, 65);
  EXPECT_NE(inspected.err.find(advice + refused + " OUT --base 0x08000000"), std::string::npos)
      << inspected.err;
  const clitest::Result warned = Updatefw({"inspect", "--json", loads});
  ASSERT_EQ(warned.code, 0) << warned.out;
  bool found = false;
  const std::vector<nlohmann::json> objects = warned.Objects();
  ASSERT_EQ(objects.size(), 1u);
  for (const auto& warning : objects[0]["warnings"]) {
    if (warning["kind"] != "linked-for-another-base") continue;
    found = true;
    EXPECT_EQ(warning["value"], 0x08000000);
    EXPECT_NE(warning["message"].get<std::string>().find(advice), std::string::npos);
  }
  EXPECT_TRUE(found) << warned.out;
  // Data at 0 and above 2 MiB is no relocated image: no such advice.
  const std::string mixed = dir_.File("mixed.hex");
  WriteBytes(mixed, Record(0, 0xF000, {1}) + "\n" + Record(4, 0, {0x08, 0x00}) + "\n" +
                        Record(0, 0xF000, {2}) + "\n");
  EXPECT_EQ(Updatefw({"convert", mixed, dir_.File("out.hex")}).err.find("linked for"),
            std::string::npos);
}

// OUT as the loader's image or as the blocks sent: the image is FwImage after the
// loader read the converted file, the blocks are the data of plan's 32 block commands.
TEST_F(Convert, BinaryOutputIsTheLoadersImageOrTheBlocksAsSent) {
  const std::string in = dir_.File("linked.hex");
  WriteBytes(in, LinkedAt0x08000000());
  const std::string hex = dir_.File("out.hex"), image = dir_.File("out.img"),
                    blocks = dir_.File("out.blocks");
  ASSERT_EQ(Updatefw({"convert", in, hex, "--base", "0x08000000"}).code, 0);
  const clitest::Result asImage =
      Updatefw({"convert", "--json", in, image, "--base", "0x08000000", "-O", "image"});
  ASSERT_EQ(asImage.code, 0) << asImage.err;
  const clitest::Result asBlocks =
      Updatefw({"convert", "--json", in, blocks, "--base=0x08000000", "--output-format=blocks"});
  ASSERT_EQ(asBlocks.code, 0) << asBlocks.err;
  EXPECT_EQ(asImage.Objects().at(0)["output_size"], kImageSize);
  EXPECT_EQ(asBlocks.Objects().at(0)["output_size"], kBankCount * kBlockSize);

  std::memset(FwImage, 0, sizeof FwImage);
  std::memset(FwBlocks, 0, sizeof FwBlocks);
  ASSERT_EQ(FetchFwCode(hex, ProgressStub, 0), 1);
  const std::string imageBytes = ReadBytes(image), blockBytes = ReadBytes(blocks);
  ASSERT_EQ(imageBytes.size(), kImageSize);
  EXPECT_EQ(std::memcmp(imageBytes.data(), FwImage, kImageSize), 0);
  ASSERT_EQ(blockBytes.size(), sizeof FwBlocks);
  EXPECT_EQ(std::memcmp(blockBytes.data(), FwBlocks, sizeof FwBlocks), 0);
  EXPECT_NE(blockBytes.find(std::string("\x02\x09\x10", 3)), std::string::npos);  // data, not zeros

  // Each 4 KiB of the blocks is the data of its command in the plan.
  const clitest::Result plan = Updatefw({"plan", "--json", hex});
  ASSERT_EQ(plan.code, 0);
  const std::vector<nlohmann::json> objects = plan.Objects();
  for (const auto& step : objects.at(0)["steps"]) {
    if (step["block"].is_null()) continue;
    const int block = step["block"];
    const std::string piece =
        blockBytes.substr(static_cast<std::size_t>(block) * kBlockSize, kBlockSize);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x",
                  Crc32(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
    EXPECT_EQ(step["crc32"], crc) << "step " << step["step"];
  }
  EXPECT_EQ(Updatefw({"convert", in, image, "-O", "elf"}).code, 1);
}

#ifndef _WIN32
// The reference tools come with scripts/install-deps.sh: a machine without one is set up
// wrongly, and the rows that need it fail rather than pass unseen.
void RequireTool(const std::string& tool, const std::string& package) {
  const std::string probe = tool + " --version >/dev/null 2>&1";
  ASSERT_EQ(std::system(probe.c_str()), 0) << tool << " is missing: install the Debian package "
                                           << package << " (scripts/install-deps.sh does)";
}

// The image is what objcopy makes of the converted file, padded to 2 MiB.
TEST_F(Convert, ImageOutputIsObjcopysBinaryOfTheConvertedFile) {
  RequireTool("objcopy", "binutils");
  const std::string in = dir_.File("in.hex"), hex = dir_.File("out.hex"),
                    image = dir_.File("out.img"), theirs = dir_.File("objcopy.bin");
  for (const ToolFile& tool : {ObjcopyStyle(), SrecCatStyle(), IntelhexStyle()}) {
    SCOPED_TRACE(tool.name);
    WriteBytes(in, tool.text);
    ASSERT_EQ(Updatefw({"convert", in, hex}).code, 0);
    ASSERT_EQ(Updatefw({"convert", in, image, "--output-format", "image"}).code, 0);
    const std::string command =
        "objcopy -I ihex -O binary --gap-fill 0 '" + hex + "' '" + theirs + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string expected = ReadBytes(theirs);
    // objcopy's output begins at the lowest address set, the image at offset 0.
    const std::size_t lowest = tool.bytes.begin()->first;
    expected.insert(0, lowest, '\0');
    expected.resize(kImageSize, '\0');
    EXPECT_TRUE(ReadBytes(image) == expected);
  }
}
// Real objcopy output of a binary at the usual addresses, and at a microcontroller's
// 0x08000000 moved back by --base: convert loads it where --binary-at puts the binary.
TEST_F(Convert, ObjcopyOfABinaryAtEachAddressLoadsWhereTheBinaryBelongs) {
  RequireTool("objcopy", "binutils");
  const std::vector<unsigned> data = Pattern(300, 6);  // 300 bytes: records of 16, a short one
  const std::string bin = dir_.File("fw.bin"), hex = dir_.File("fw.hex");
  WriteBytes(bin, std::string(data.begin(), data.end()));
  for (const char* address : {"0", "0xF000", "0x10000", "0x1FFE00", "0x08000000"}) {
    SCOPED_TRACE(address);
    const std::string command = std::string("objcopy -I binary -O ihex --change-addresses ") +
                                address + " '" + bin + "' '" + hex + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto at = static_cast<uint32_t>(std::stoul(address, nullptr, 0));
    const bool linked = at >= kImageSize;
    Bytes expected;
    Expect(expected, linked ? at - 0x08000000u : at, data);
    std::vector<std::string> args = {"convert", hex, dir_.File("from-hex.hex")};
    if (linked) args.insert(args.end(), {"--base", "0x08000000"});
    const clitest::Result fromHex = Updatefw(args);
    ASSERT_EQ(fromHex.code, 0) << fromHex.err;
    ExpectLoadsTo(dir_.File("from-hex.hex"), expected);
    std::vector<std::string> binArgs = {"convert", bin, dir_.File("from-bin.hex"), "--binary-at",
                                        address};
    if (linked) binArgs.insert(binArgs.end(), {"--base", "0x08000000"});
    ASSERT_EQ(Updatefw(binArgs).code, 0);
    EXPECT_EQ(ReadBytes(dir_.File("from-hex.hex")), ReadBytes(dir_.File("from-bin.hex")));
  }
}

// A row: a binary of the build made HEX by a real tool, as a build script calls it
// (BIN and HEX stand for the files), and where its first byte belongs.
struct ToolRow {
  const char* name;
  const char* command;
  uint32_t address;  // of the binary's first byte, as the tool places it
  std::size_t size;  // of the binary
};

const ToolRow kToolRows[] = {
    // objcopy's start records: 03 (segment:offset) below 1 MiB, 05 (linear) above
    {"objcopy, start segment 03",
     "objcopy -I binary -O ihex --change-addresses 0xF000 "
     "--set-start 0xF010 BIN HEX",
     0xF000, 300},
    {"objcopy, start linear 05",
     "objcopy -I binary -O ihex --change-addresses 0x08000000 "
     "--set-start 0x08000100 BIN HEX",
     0x08000000, 300},
    // srec_cat: 16-, 32- and 64-byte records; type 04 and a start linear address (05),
    // or with -address-length=3 type 02 and a start segment address (03)
    {"srec_cat 16, 05",
     "srec_cat BIN -binary -offset 0x10000 -execution-start-address "
     "0x10000 -o HEX -intel -obs=16",
     0x10000, 300},
    {"srec_cat 32, 05",
     "srec_cat BIN -binary -offset 0x0800F000 -execution-start-address "
     "0x0800F000 -o HEX -intel -obs=32",
     0x0800F000, 300},
    {"srec_cat 64, 03",
     "srec_cat BIN -binary -offset 0x1F000 -execution-start-address "
     "0x1F010 -o HEX -intel -address-length=3 -obs=64",
     0x1F000, 300},
    {"srec_cat 64 at 0", "srec_cat BIN -binary -o HEX -intel -obs=64", 0, 300},
    // -address-length=2: 16-bit addresses, the start address in the end record
    {"srec_cat 32, start in the end record",
     "srec_cat BIN -binary -offset 0xF000 "
     "-execution-start-address 0xF010 -o HEX -intel -address-length=2 -obs=32",
     0xF000, 300},
    // all 2 MiB, linked for 0x08000000: every bank's block
    {"srec_cat 64, 05, whole image",
     "srec_cat BIN -binary -offset 0x08000000 "
     "-execution-start-address 0x08000000 -o HEX -intel -obs=64",
     0x08000000, kImageSize},
};

std::string Substituted(std::string command, const std::string& bin, const std::string& hex) {
  command.replace(command.find("BIN"), 3, "'" + bin + "'");
  command.replace(command.find("HEX"), 3, "'" + hex + "'");
  return command + " 2>&1";
}

// Each tool's file converts to a file that loads to the binary at its place (moved back
// by --base where it is linked for 0x08000000, moved on by --offset otherwise); the image
// out is objcopy's binary of the tool's own file, padded to 2 MiB, and the blocks out are
// the image's top 4 KiB of every bank.
TEST_F(Convert, FilesOfObjcopyAndSrecCatLoadToTheBinaryAtItsPlace) {
  RequireTool("objcopy", "binutils");
  RequireTool("srec_cat", "srecord");
  const std::string bin = dir_.File("fw.bin"), hex = dir_.File("tool.hex"),
                    out = dir_.File("out.hex"), image = dir_.File("out.img"),
                    blocks = dir_.File("out.blocks"), theirs = dir_.File("objcopy.bin");
  for (const ToolRow& row : kToolRows) {
    SCOPED_TRACE(row.name);
    std::string binary(row.size, '\0');
    for (std::size_t k = 0; k < row.size; ++k)
      binary[k] = static_cast<char>((k * 131 + (k >> 12) * 7 + 3) & 0xFF);
    WriteBytes(bin, binary);
    const std::string command = Substituted(row.command, bin, hex);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const bool linked = row.address >= kImageSize;
    const uint32_t at = linked ? row.address - 0x08000000u : row.address;
    const std::vector<std::string> move =
        linked ? std::vector<std::string>{"--base", "0x08000000"}
               : std::vector<std::string>{
                     "--offset", at + row.size + 0x10000 <= kImageSize ? "0x10000" : "-0x10000"};
    for (bool moved : {false, true}) {
      SCOPED_TRACE(moved ? "moved" : "as it is");
      std::vector<std::string> args = {"convert", hex, out};
      if (moved || linked) args.insert(args.end(), move.begin(), move.end());
      const clitest::Result result = Updatefw(args);
      ASSERT_EQ(result.code, 0) << result.err;
      // A start address, when there is one, is noted.
      EXPECT_EQ(result.err.find("start") == std::string::npos,
                std::string(row.command).find("start") == std::string::npos)
          << result.err;
      const uint32_t place =
          moved && !linked ? static_cast<uint32_t>(at + std::stol(move[1], nullptr, 0)) : at;
      std::string expected(kImageSize, '\0');
      expected.replace(place, row.size, binary);
      std::memset(FwImage, 0, sizeof FwImage);
      ASSERT_EQ(FetchFwCode(out, ProgressStub, 0), 1);
      EXPECT_TRUE(std::memcmp(FwImage, expected.data(), kImageSize) == 0);
    }
    if (linked) {  // as it is, refused with the command that moves it
      const clitest::Result refused = Updatefw({"convert", hex, out});
      EXPECT_EQ(refused.code, 65);
      EXPECT_NE(refused.err.find("OUT --base 0x08000000"), std::string::npos) << refused.err;
    }

    std::vector<std::string> asImage = {"convert", hex, image, "-O", "image"};
    std::vector<std::string> asBlocks = {"convert", hex, blocks, "-O", "blocks"};
    if (linked) {
      asImage.insert(asImage.end(), move.begin(), move.end());
      asBlocks.insert(asBlocks.end(), move.begin(), move.end());
    }
    ASSERT_EQ(Updatefw(asImage).code, 0);
    ASSERT_EQ(Updatefw(asBlocks).code, 0);
    const std::string objcopy =
        "objcopy -I ihex -O binary --gap-fill 0 '" + hex + "' '" + theirs + "'";
    ASSERT_EQ(std::system(objcopy.c_str()), 0) << objcopy;
    std::string padded = ReadBytes(theirs);  // begins at the lowest address set
    padded.insert(0, at, '\0');
    padded.resize(kImageSize, '\0');
    EXPECT_TRUE(ReadBytes(image) == padded);
    std::string topOfEachBank;
    for (std::size_t bank = 0; bank < kBankCount; ++bank)
      topOfEachBank += padded.substr(bank * kBankSize + kBlockOffsetInBank, kBlockSize);
    EXPECT_TRUE(ReadBytes(blocks) == topOfEachBank);
  }
}
#endif

// The blocks out are byte for byte the data of the 32 block commands that an update
// of the converted file sends (the simulated device keeps what it was sent).
TEST_F(Convert, BlocksOutputIsTheDataOfTheBlockCommandsSent) {
  const std::string in = dir_.File("linked.hex"), hex = dir_.File("out.hex"),
                    blocks = dir_.File("out.blocks");
  WriteBytes(in, LinkedAt0x08000000());
  ASSERT_EQ(Updatefw({"convert", in, hex, "--base", "0x08000000", "--fill", "0xFF"}).code, 0);
  ASSERT_EQ(
      Updatefw({"convert", in, blocks, "--base", "0x08000000", "--fill", "0xFF", "-O", "blocks"})
          .code,
      0);
  const clitest::Result flashed = Updatefw({"--simulate", "flash", hex, "-d", "E:", "--yes"});
  ASSERT_EQ(flashed.code, 0) << flashed.err;
  std::string sent, first;  // the 32 bank commands' data in bank order; the first block's
  for (const sim::Request& request : sim::Machine::Instance().RequestsOn('E')) {
    if (request.cdb[0] == kOpcodeDownloadFirstBlock)
      first.assign(request.data.begin(), request.data.end());
    if (request.cdb[0] != kOpcodeDownloadBank) continue;
    EXPECT_EQ(request.cdb[1], sent.size() / kBlockSize);
    sent.append(request.data.begin(), request.data.end());
  }
  ASSERT_EQ(sent.size(), kBankCount * kBlockSize);
  const std::string written = ReadBytes(blocks);
  EXPECT_TRUE(written == sent);
  EXPECT_TRUE(written.substr(0, kBlockSize) == first);
  EXPECT_NE(written.find(std::string("\x02\x09\x10", 3)), std::string::npos);  // data, not fill
}

// A .bin of the build: placed at --binary-at (moved by --offset or --base as HEX data
// is), the download blocks' unset bytes set by --fill, and refused outside the image.
TEST_F(Convert, RawBinaryInputIsPlacedAtItsAddress) {
  const std::string bin = dir_.File("fw.bin"), out = dir_.File("out.hex");
  const std::vector<unsigned> data = Pattern(40, 4);
  WriteBytes(bin, std::string(data.begin(), data.end()));
  Bytes at0xFFF0;  // runs over the end of bank 0 into bank 1
  Expect(at0xFFF0, 0xFFF0, data);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--binary-at", "0xFFF0"},
        {"--binary-at=0x0800FFF0", "--base", "0x08000000"},
        {"--binary-at", "65520"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> args = {"convert", bin, out};
    args.insert(args.end(), options.begin(), options.end());
    const clitest::Result result = Updatefw(args);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");  // a binary meant as one is no warning
    ExpectLoadsTo(out, at0xFFF0);
  }
  // --fill: every unset byte of the 32 blocks, and nothing below them.
  const clitest::Result filled =
      Updatefw({"convert", "--json", bin, out, "--binary-at", "0xFFF0", "--fill", "0xFF"});
  ASSERT_EQ(filled.code, 0) << filled.err;
  Bytes withFill;
  for (uint32_t bank = 0; bank < 32; ++bank) {
    for (uint32_t k = 0; k < kBlockSize; ++k) withFill[bank * 0x10000 + 0xF000 + k] = 0xFF;
  }
  Expect(withFill, 0xFFF0, data);
  ExpectLoadsTo(out, withFill);
  const std::vector<nlohmann::json> objects = filled.Objects();
  EXPECT_EQ(objects.at(0)["bytes_set"], 40 + 32 * kBlockSize - 16);
  EXPECT_EQ(objects.at(0)["notes"].at(0)["message"],
            "131,056 unset bytes of the download blocks filled with 0xFF");

  for (const std::vector<std::string>& outside :
       {std::vector<std::string>{"--binary-at", "0x1FFFF0"},
        {"--binary-at", "0x08000000"},
        {"--binary-at", "0x10", "--offset=-0x20"}}) {
    std::vector<std::string> args = {"convert", bin, dir_.File("refused.hex")};
    args.insert(args.end(), outside.begin(), outside.end());
    const clitest::Result result = Updatefw(args);
    EXPECT_EQ(result.code, 65) << ::testing::PrintToString(outside);
    EXPECT_NE(result.err.find("the binary's 40 bytes at "), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(testfiles::Portable(dir_.File("refused.hex"))));
    // Only the binary placed at a microcontroller's flash, unmoved, is told how to move it.
    EXPECT_EQ(result.err.find("hint: ") != std::string::npos, outside[1] == "0x08000000")
        << result.err;
  }
  const clitest::Result linked = Updatefw({"convert", bin, out, "--binary-at", "0x08000000"});
  EXPECT_NE(linked.err.find("  hint: the binary lies at 0x08000000 and above, as if linked for "
                            "base 0x08000000: updatefw convert " +
                            bin +
                            " OUT --binary-at 0x08000000 --base 0x08000000 moves it to "
                            "offset 0\n"),
            std::string::npos)
      << linked.err;
  EXPECT_EQ(Updatefw({"convert", bin, out, "--binary-at", "0", "--fill", "256"}).code, 1);
}

}  // namespace
