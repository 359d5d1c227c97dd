// Cutting the download blocks out of the image, and the bank files beside the executable.
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "ImageFixture.h"
#include "TestFiles.h"
#include "firmware/uCmd.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/ExeName.h"
#include "platform/vcl/SysUtils.h"

namespace {

namespace fs = std::filesystem;
using testfiles::Portable;
using testfiles::ReadBytes;
using testfiles::TempDir;

uint8_t ImagePattern(std::size_t offset) {
  return static_cast<uint8_t>(offset * 5 + offset / kBankSize + 1);
}

void FillImageWithPattern() {
  for (std::size_t i = 0; i < kImageSize; ++i) FwImage[i] = ImagePattern(i);
}

bool BlockIsTopOfBank(int bank) {
  const uint8_t* top = FwImage + static_cast<std::size_t>(bank) * kBankSize + kBlockOffsetInBank;
  return std::memcmp(FwBlocks[bank], top, kBlockSize) == 0;
}

bool BlockIsZero(int bank) {
  return std::all_of(FwBlocks[bank], FwBlocks[bank] + kBlockSize, [](uint8_t b) { return b == 0; });
}

std::string BankBytes(int bank) {
  const char* begin =
      reinterpret_cast<const char*>(FwImage) + static_cast<std::size_t>(bank) * kBankSize;
  return std::string(begin, kBankSize);
}

// The number of files this process has open, or -1 where that cannot be told. Under
// Wine /proc/self/fd shows Wine's own descriptors, which come and go with its threads.
int OpenFileCount() {
#if defined(_WIN32)
  return -1;
#else
  std::error_code error;
  int count = 0;
  for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error))
    ++count;
  return error ? -1 : count;
#endif
}

TEST_F(ImageTest, ExtractCopiesTheTopOfEachBank) {
  FillImageWithPattern();
  ExtractBankBlocks(0);
  for (int b = 0; b < kBankCount; ++b) EXPECT_TRUE(BlockIsTopOfBank(b)) << "block " << b;
  // Literal offset, as a check that does not go through the bank constants: block 0 starts at
  // 0xF000, and the last byte of block 31 is the last byte of the image.
  EXPECT_EQ(FwBlocks[0][0], FwImage[0xF000]);
  EXPECT_EQ(FwBlocks[31][kBlockSize - 1], FwImage[kImageSize - 1]);
}

TEST_F(ImageTest, WriteBankFileWritesExactlyTheBytesAndReplaces) {
  TempDir dir;
  const std::string file = dir.File("Bank.H07");
  testfiles::WriteBytes(file, std::string(100000, 'x'));  // a longer old file is cut
  FillImageWithPattern();
  EXPECT_EQ(WriteBankFile(FwImage + 7 * kBankSize, static_cast<int>(kBankSize), file), 1);
  EXPECT_EQ(ReadBytes(file), BankBytes(7));
}

// The missing folder is not created on the way, and the message carries the path exactly as it was
// passed in.
TEST_F(ImageTest, WriteBankFileRaisesCannotCreate) {
  TempDir dir;
  const std::string file = dir.File("missing") + "\\\\Bank.H00";
  try {
    WriteBankFile(FwImage, static_cast<int>(kBankSize), file);
    FAIL() << "no error";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.Message(), "Cannot create file " + file);
  }
}

TEST_F(ImageTest, WriteBankFileRaisesOnAShortWriteAndClosesTheFile) {
  // A device that takes no byte: /dev/full on Linux, which Wine opens too. Windows has
  // none, and the test is skipped there.
  const int openBefore = OpenFileCount();
  // Opening /dev/full succeeds and the failure comes at the write, so EWriteError has to leave
  // WriteBankFile with the file closed. An EFCreateError means there is no such device to open,
  // and the skip leaves the test before the descriptor count.
  try {
    WriteBankFile(FwImage, static_cast<int>(kBankSize), "/dev/full");
    FAIL() << "no error";
  } catch (const EFCreateError&) {
    GTEST_SKIP() << "no device here that refuses writes";
  } catch (const EWriteError& error) {
    EXPECT_EQ(error.Message(), "Stream write error");
  }
  if (openBefore >= 0) {
    EXPECT_EQ(OpenFileCount(), openBefore);
  }
}

// The dump goes to the folder of the running executable: here, the test program's.
class BankDump : public ImageTest {
 protected:
  // folder_ must be set before the removal, which builds its paths from it. Removing before the
  // test as well keeps leftovers of an interrupted run from passing for fresh output.
  void SetUp() override {
    ImageTest::SetUp();
    folder_ = ExtractFilePath(ApplicationExeName());
    RemoveBankFiles();
  }
  void TearDown() override { RemoveBankFiles(); }

  std::string BankPath(int bank) const {
    return folder_ + "\\Bank.H" + (bank < 10 ? "0" : "") + std::to_string(bank);
  }
  // remove_all also takes away the folder or link that a test puts in a bank file's place, and it
  // removes a link without touching its target.
  void RemoveBankFiles() const {
    std::error_code ignored;
    for (int b = 0; b < kBankCount; ++b) fs::remove_all(Portable(BankPath(b)), ignored);
  }

  std::string folder_;
};

TEST_F(BankDump, WritesEveryBankAndCutsEveryBlock) {
  FillImageWithPattern();
  // Longer than a bank of 65536 bytes, so the old tail would show if the file were not cut.
  testfiles::WriteBytes(Portable(BankPath(3)).string(), std::string(70000, 'o'));
  ExtractBankBlocks(1);
  for (int b = 0; b < kBankCount; ++b) {
    EXPECT_EQ(ReadBytes(Portable(BankPath(b)).string()), BankBytes(b)) << BankPath(b);
    EXPECT_TRUE(BlockIsTopOfBank(b)) << "block " << b;
  }
}

TEST_F(BankDump, NamesTheFilesWithTwoDigits) {
  ExtractBankBlocks(1);
  const fs::path folder = Portable(folder_);
  EXPECT_TRUE(fs::is_regular_file(folder / "Bank.H00"));
  EXPECT_TRUE(fs::is_regular_file(folder / "Bank.H09"));
  EXPECT_TRUE(fs::is_regular_file(folder / "Bank.H31"));
  EXPECT_EQ(fs::file_size(folder / "Bank.H31"), kBankSize);
}

TEST_F(BankDump, FetchWritesTheBanksWhenAskedTo) {
  TempDir dir;
  const std::string file = dir.File("a.hex");
  // The first record sets the upper address half to 0x0005 and the second puts AA BB at offset
  // 0xF000, together 0x5F000: bank 5, offset 0xF000.
  testfiles::WriteBytes(file, ":020000040005F5\r\n:02F00000AABBA9\r\n");
  ASSERT_EQ(FetchFwCode(file, ProgressStub, 1), 1);
  const std::string bank5 = ReadBytes(Portable(BankPath(5)).string());
  ASSERT_EQ(bank5.size(), kBankSize);
  EXPECT_EQ(static_cast<uint8_t>(bank5[0xF000]), 0xAA);
  EXPECT_EQ(static_cast<uint8_t>(bank5[0xF001]), 0xBB);
}

TEST_F(BankDump, StopsAtTheBankThatCannotBeCreated) {
  // A folder in the place of Bank.H05 cannot be created as a file.
  fs::create_directory(Portable(BankPath(5)));
  FillImageWithPattern();
  try {
    ExtractBankBlocks(1);
    FAIL() << "no error";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.Message(), "Cannot create file " + folder_ + "\\Bank.H05");
  }
  // Each bank is written to its file before its block is cut, so the failure at bank 5 leaves
  // blocks 0 to 4 cut and block 5 still zero.
  for (int b = 0; b < 5; ++b) {
    EXPECT_EQ(ReadBytes(Portable(BankPath(b)).string()), BankBytes(b)) << "bank " << b;
    EXPECT_TRUE(BlockIsTopOfBank(b)) << "block " << b;
  }
  for (int b = 5; b < kBankCount; ++b) {
    EXPECT_TRUE(BlockIsZero(b)) << "block " << b;
    if (b > 5) {
      EXPECT_FALSE(fs::exists(Portable(BankPath(b)))) << "bank " << b;
    }
  }
}

TEST_F(BankDump, FirstBankThatCannotBeCreatedCutsNoBlock) {
  fs::create_directory(Portable(BankPath(0)));
  FillImageWithPattern();
  EXPECT_THROW(ExtractBankBlocks(1), EFCreateError);
  EXPECT_TRUE(BlocksAllZero());
}

TEST_F(BankDump, StopsAtAShortWrite) {
  std::error_code error;
  fs::create_symlink("/dev/full", Portable(BankPath(2)), error);
  if (error || !fs::exists("/dev/full"))
    GTEST_SKIP() << "cannot point a bank file at a full device here";
  FillImageWithPattern();
  EXPECT_THROW(ExtractBankBlocks(1), EWriteError);
  EXPECT_TRUE(BlockIsTopOfBank(0));
  EXPECT_TRUE(BlockIsTopOfBank(1));
  for (int b = 2; b < kBankCount; ++b) EXPECT_TRUE(BlockIsZero(b)) << "block " << b;
  EXPECT_FALSE(fs::exists(Portable(BankPath(3))));
}

}  // namespace
