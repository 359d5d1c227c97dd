// The framework layer's runtime: conversions, paths, line splitting, file streams.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "TestFiles.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/ExeName.h"
#include "platform/vcl/SysUtils.h"

namespace {

using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

// Returns a text no error carries when StrToInt accepts the input, so a wrongly accepted text
// shows up as a failed comparison.
std::string ConversionMessage(const std::string& text) {
  try {
    StrToInt(text);
  } catch (const EConvertError& error) {
    return error.Message();
  }
  return "(no error)";
}

// ---- StrToInt ---------------------------------------------------------------------

struct IntCase {
  const char* text;
  int value;
};

TEST(StrToInt, ConvertsHexAfter0xAndDecimal) {
  const IntCase cases[] = {
      {"0x0", 0},
      {"0x00", 0},
      {"0xFF", 255},
      {"0xff", 255},
      {"0xAb", 171},
      {"0xA", 10},
      {"0xFFFF", 65535},
      {"0x0000", 0},
      {"0x7FFFFFFF", 2147483647},
      {"0X1f", 31},
      {"0", 0},
      {"31", 31},
      {"-12", -12},
      {"+7", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
  };
  for (const IntCase& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

TEST(StrToInt, RaisesWithTheWholeTextForAnythingButDigits) {
  const char* const texts[] = {
      "0x",   "",    "0xG1", "0x1G", "0x:0",        "0x 1",       "0x1 ",        "0x-1", "0x+1",
      "0x\r", "12a", "-",    " 12",  "0xFFFFFFFFF", "2147483648", "-2147483649", "0x0x1"};
  for (const char* text : texts) {
    EXPECT_EQ(ConversionMessage(text), "'" + std::string(text) + "' is not a valid integer value")
        << text;
  }
}

TEST(StrToInt, TakesANulInTheTextAsNoDigit) {
  // The explicit length keeps the NUL in the string. Without it the text would end at "0x1" and
  // convert to 1.
  const std::string text("0x1\0", 4);
  EXPECT_THROW(StrToInt(text), EConvertError);
}

TEST(IntToStr, WritesPlainDecimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(9), "9");
  EXPECT_EQ(IntToStr(10), "10");
  EXPECT_EQ(IntToStr(31), "31");
  EXPECT_EQ(IntToStr(-5), "-5");
}

TEST(ExtractFilePath, KeepsUpToTheLastBackslashOrColon) {
  EXPECT_EQ(ExtractFilePath("C:\\Tools\\UpdateFw.exe"), "C:\\Tools\\");
  EXPECT_EQ(ExtractFilePath("C:UpdateFw.exe"), "C:");
  // A colon counts wherever it stands, not just after a drive letter, so the cut falls after "c:"
  // and not after the last backslash.
  EXPECT_EQ(ExtractFilePath("C:\\a:b\\c:d"), "C:\\a:b\\c:");
  EXPECT_EQ(ExtractFilePath("UpdateFw.exe"), "");
  EXPECT_EQ(ExtractFilePath("\\\\server\\share\\"), "\\\\server\\share\\");
  EXPECT_EQ(ExtractFilePath(""), "");
}

TEST(ApplicationExeName, NamesThisTestProgramInItsFolder) {
  const std::string exe = ApplicationExeName();
  const std::string folder = ExtractFilePath(exe);
  // The folder is empty when the program name holds neither a backslash nor a colon; the checks
  // below need one.
  ASSERT_FALSE(folder.empty()) << exe;
  // Ties the test to the program's file name: renaming the test program means changing this text.
  EXPECT_NE(exe.find("rtl_tests"), std::string::npos) << exe;
  EXPECT_TRUE(std::filesystem::is_regular_file(testfiles::Portable(exe))) << exe;
  EXPECT_TRUE(std::filesystem::is_directory(testfiles::Portable(folder))) << folder;
}

// ---- TStringList: line splitting ---------------------------------------------------------

struct SplitCase {
  const char* name;
  // A std::string, not a char pointer, because some cases hold a NUL inside the text.
  std::string text;
  std::vector<std::string> lines;
};

std::vector<std::string> LinesOf(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
  return lines;
}

const SplitCase kSplitCases[] = {
    {"Empty", "", {}},
    {"NoLineEnd", "a", {"a"}},
    {"CrLf", "a\r\nb\r\n", {"a", "b"}},
    {"Lf", "a\nb\n", {"a", "b"}},
    {"Cr", "a\rb\r", {"a", "b"}},
    {"MixedEnds", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
    {"LfCrEndsALineAndAnEmptyOne", "a\n\rb", {"a", "", "b"}},
    {"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
    {"LfLf", "a\n\nb", {"a", "", "b"}},
    {"OnlyCrLf", "\r\n", {""}},
    {"TwoEmptyLines", "\n\n", {"", ""}},
    {"EmptyLineAtTheEnd", "a\r\n\r\n", {"a", ""}},
    {"NulEndsTheText", std::string("a\nb\0c\nd\n", 8), {"a", "b"}},
    {"NulAfterALineEnd", std::string("a\r\n\0b", 5), {"a"}},
    {"NulFirst", std::string("\0a\nb", 4), {}},
    {"NothingTrimmed", " a \t\r\n\t", {" a \t", "\t"}},
    {"OtherControlCharactersStay",
     "a\x1a\x0b"
     "b",
     {"a\x1a\x0b"
      "b"}},
};

class LineSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitting, SetTextSplitsAsTheLoaderNeeds) {
  TStringList list;
  // Must be gone afterwards: SetText replaces the lines and does not append to them.
  list.Add("left over");
  list.SetText(GetParam().text.data(), GetParam().text.size());
  EXPECT_EQ(LinesOf(list), GetParam().lines);
}

// Runs the same cases through a file, so a NUL or 0x1A byte must split, or not split, just as it
// does in memory.
TEST_P(LineSplitting, LoadFromFileSplitsTheFileBytesAlike) {
  TempDir dir;
  const std::string file = dir.File("lines.txt");
  WriteBytes(file, GetParam().text);
  TStringList list;
  list.Add("left over");
  list.LoadFromFile(file);
  EXPECT_EQ(LinesOf(list), GetParam().lines);
}

// The name of each case becomes part of the test name, so it must be unique and hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Texts, LineSplitting, ::testing::ValuesIn(kSplitCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TStringList, AddsGetsAndClears) {
  TStringList list;
  EXPECT_EQ(list.Add("first"), 0);
  EXPECT_EQ(list.Add(""), 1);
  EXPECT_EQ(list.Add("third"), 2);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(0), "first");
  EXPECT_EQ(list[1], "");
  EXPECT_EQ(list.Line(2), "third");
  // With three lines the valid indexes are 0 to 2; 3 is the first one past the end.
  EXPECT_THROW(list.Get(3), EListError);
  EXPECT_THROW(list.Line(-1), EListError);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Add("again"), 0);
  EXPECT_EQ(list.Get(0), "again");
}

TEST(TStringList, AddAfterLoadingKeepsTheLoadedLines) {
  const std::string text = "a\r\nb";
  TStringList list;
  list.SetText(text.data(), text.size());
  // The loaded text ends without a line end, yet "c" becomes a line of its own and is not joined
  // to "b".
  list.Add("c");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TStringList, LoadFromFileOfAMissingFileRaisesCannotOpen) {
  TempDir dir;
  const std::string missing = dir.File("missing.hex");
  TStringList list;
  list.Add("left over");
  try {
    list.LoadFromFile(missing);
    FAIL() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), "Cannot open file " + missing);
  }
  // The old lines are gone even though the open failed, so a caller cannot fall back on them.
  EXPECT_EQ(list.Count(), 0);
}

TEST(TStringList, LoadFromFileOfAFolderRaisesCannotOpen) {
  TempDir dir;
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  TStringList list;
  // On POSIX systems a folder can be opened for reading, so a successful open alone does not show
  // that the path is a file.
  EXPECT_THROW(list.LoadFromFile(folder), EFOpenError);
}

// True when this process has the file open: on Windows, when it cannot be opened
// shared with nobody; elsewhere, when one of the process's open descriptors is it.
bool OpenInThisProcess(const std::string& file) {
#ifdef _WIN32
  const HANDLE alone = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (alone == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(alone);
  return false;
#else
  struct stat wanted {};
  if (::stat(file.c_str(), &wanted) != 0) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat opened {};
    const int fd = std::stoi(entry.path().filename().string());
    if (::fstat(fd, &opened) == 0 && opened.st_dev == wanted.st_dev &&
        opened.st_ino == wanted.st_ino)
      return true;
  }
  return false;
#endif
}

TEST(TStringList, LoadFromFileClosesTheFileAgain) {
  TempDir dir;
  const std::string file = dir.File("a.hex");
  WriteBytes(file, "x\r\n");
  TStringList list;
  list.LoadFromFile(file);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_FALSE(OpenInThisProcess(file));
  // Creating it again needs it closed on Windows, where the stream shares it with nobody.
  {
    TFileStream again(file, fmCreate);
    again.WriteBuffer("y", 1);
    EXPECT_TRUE(OpenInThisProcess(file));  // the check sees an open file
  }
  EXPECT_EQ(ReadBytes(file), "y");
}

// ---- TFileStream -------------------------------------------------------------------------

TEST(TFileStream, CreatesAndWritesAllBytes) {
  TempDir dir;
  const std::string file = dir.File("out.bin");
  std::string bytes(70000, '\0');
  // The pattern repeats every 251 bytes, which fits no power-of-two buffer size, so a lost,
  // repeated or shifted piece changes the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  {
    // The inner scope destroys the stream, and so closes the file, before it is read back.
    TFileStream stream(file, fmCreate);
    stream.WriteBuffer(bytes.data(), 1000);
    stream.WriteBuffer(bytes.data() + 1000, static_cast<int>(bytes.size() - 1000));
    // A write of length zero must pass without an error and add nothing.
    stream.WriteBuffer(bytes.data(), 0);
  }
  EXPECT_EQ(ReadBytes(file), bytes);
}

TEST(TFileStream, ReplacesAndCutsALongerFile) {
  TempDir dir;
  const std::string file = dir.File("out.bin");
  // Longer than the new content on purpose: if fmCreate did not cut the file, 4997 old bytes would
  // remain after "new".
  WriteBytes(file, std::string(5000, 'o'));
  {
    TFileStream stream(file, fmCreate);
    stream.WriteBuffer("new", 3);
  }
  EXPECT_EQ(ReadBytes(file), "new");
}

TEST(TFileStream, RaisesCannotCreateInAMissingFolder) {
  TempDir dir;
  const std::string file = dir.File("no-such-folder/out.bin");
  try {
    TFileStream stream(file, fmCreate);
    FAIL() << "no error";
  } catch (const EFCreateError& error) {
    // The message holds the path just as the caller gave it, forward slash included.
    EXPECT_EQ(error.Message(), "Cannot create file " + file);
  }
}

TEST(TFileStream, RaisesCannotCreateOverAFolder) {
  TempDir dir;
  const std::string folder = dir.File("taken");
  std::filesystem::create_directory(folder);
  EXPECT_THROW({ TFileStream stream(folder, fmCreate); }, EFCreateError);
}

TEST(TFileStream, TakesBackslashesAsFolderSeparators) {
  TempDir dir;
  // On systems where a backslash is an ordinary name character, an untranslated path would create
  // a file with backslashes in its name beside the folder, and the read through "sub/name.bin"
  // would not find it.
  const std::string file = dir.File("sub") + "\\\\name.bin";  // doubled, as the bank paths are
  std::filesystem::create_directory(dir.File("sub"));
  {
    TFileStream stream(file, fmCreate);
    stream.WriteBuffer("ok", 2);
  }
  EXPECT_EQ(ReadBytes(dir.File("sub/name.bin")), "ok");
}

}  // namespace
