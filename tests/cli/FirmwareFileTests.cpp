// What a load hands on to the commands: the blocks to send only when the loader took
// the file, and the line of this load's refusal, never one left from an earlier load.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "cli/FirmwareFile.h"
#include "firmware/uCmd.h"

namespace {

using testfiles::TempDir;
using testfiles::WriteBytes;

TEST(FirmwareFileTest, EachLoadHandsOnItsOwnVerdictAsValues) {
  TempDir dir;
  const std::string good = dir.File("good.hex");
  WriteBytes(good, ":0100000011EE\r\n:00000001FF\r\n");
  const std::string refusedAt3 = dir.File("refused3.hex");  // line 3: checksum
  WriteBytes(refusedAt3, ":0100000011EE\r\n:0100010022DC\r\n:010002003300\r\n:00000001FF\r\n");
  const std::string refusedAt1 = dir.File("refused1.hex");  // line 1: record type 02
  WriteBytes(refusedAt1, ":020000021000EC\r\n:00000001FF\r\n");
  const std::string missing = dir.File("missing.hex");

  struct Case {
    const char* name;
    const std::string& file;
    bool loaded;
    int line;  // the refused line, 0 for none
    ExitCode code;
  };
  // In this order: each load after a refusal must not carry that refusal's line.
  const Case cases[] = {
      {"refused at line 3", refusedAt3, false, 3, ExitCode::HexRefused},
      {"loaded after a refusal", good, true, 0, ExitCode::Success},
      {"refused at line 1 after one at line 3", refusedAt1, false, 1, ExitCode::HexRefused},
      {"cannot be opened after a refusal", missing, false, 0, ExitCode::FileError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cli::FirmwareLoad load = cli::LoadFirmwareFile(c.file);
    if (c.loaded) {
      ASSERT_FALSE(load.failure) << load.failure->message;
      ASSERT_NE(load.blocks, nullptr);
      EXPECT_EQ((*load.blocks)[0][0xFFF], 0x00);
      EXPECT_EQ(load.lineCount, 2);
      continue;
    }
    ASSERT_TRUE(load.failure);
    EXPECT_EQ(load.blocks, nullptr) << "a file not loaded has no blocks to send";
    EXPECT_EQ(load.failure->code, c.code);
    EXPECT_EQ(load.failure->line, c.line) << load.failure->message;
  }
}

// The view is of the blocks as they are sent: the top 4 KiB of each bank.
TEST(FirmwareFileTest, TheBlocksAreTheTopOfEachBank) {
  TempDir dir;
  const std::string file = dir.File("top.hex");
  // Bank 1, offset 0xF000: 0xAB; bank 1, offset 0x0000: 0xCD (never sent).
  WriteBytes(file, ":020000040001F9\r\n:01F00000AB64\r\n:01000000CD32\r\n:00000001FF\r\n");
  const cli::FirmwareLoad load = cli::LoadFirmwareFile(file);
  ASSERT_FALSE(load.failure) << load.failure->message;
  ASSERT_NE(load.blocks, nullptr);
  EXPECT_EQ((*load.blocks)[1][0], 0xAB);
  EXPECT_EQ((*load.blocks)[0][0], 0x00);
  for (std::size_t i = 1; i < kBlockSize; ++i) ASSERT_EQ((*load.blocks)[1][i], 0x00) << i;
}

}  // namespace
