// The vendor download commands and their executor, checked at the requests that
// reach the device.

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTest.h"
#include "firmware/uCmd.h"

namespace {

using sim::Answer;

// Builds a full CDB from its first bytes; the rest stays zero, so Cdb({0xD1, 0x1F}) is D1 1F and
// fourteen zeros. The list must hold at most 16 bytes, as the copy checks no bound.
std::array<uint8_t, 16> Cdb(std::initializer_list<uint8_t> leading) {
  std::array<uint8_t, 16> cdb{};
  std::copy(leading.begin(), leading.end(), cdb.begin());
  return cdb;
}

class VendorCommandsTest : public DeviceTest {
 protected:
  const std::vector<uint8_t> block = Pattern(kBlockSize, 0x3C);
};

// What each command puts on the wire: its 16-byte CDB, zero beyond the bytes it
// names, and the 4096 bytes of the block for the two downloads.
TEST_F(VendorCommandsTest, EachCommandSendsItsCdbAndData) {
  struct Case {
    const char* name;
    std::function<int(HANDLE)> send;
    std::array<uint8_t, 16> cdb;
    bool withBlock;
  };
  const Case cases[] = {
      {"initial DF", [](HANDLE h) { return SendInitialCmd(h, 0xDF); }, Cdb({0xDF}), false},
      {"initial DA", [](HANDLE h) { return SendInitialCmd(h, 0xDA); }, Cdb({0xDA}), false},
      {"first block", [this](HANDLE h) { return DownloadFirstBlock(h, block.data()); }, Cdb({0xD0}),
       true},
      {"bank 0", [this](HANDLE h) { return DownloadBank(h, 0, block.data()); }, Cdb({0xD1, 0x00}),
       true},
      {"bank 1", [this](HANDLE h) { return DownloadBank(h, 1, block.data()); }, Cdb({0xD1, 0x01}),
       true},
      {"bank 31", [this](HANDLE h) { return DownloadBank(h, 31, block.data()); }, Cdb({0xD1, 0x1F}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine().Reset();
    HANDLE handle = machine().OpenDevice('E');

    DirtyTheStack();
    EXPECT_EQ(c.send(handle), 0);

    const sim::Request& request = OnlyRequest();
    EXPECT_EQ(request.cdb, c.cdb);
    const SCSI_PASS_THROUGH_DIRECT sptd = SptdOf(request);
    EXPECT_EQ(sptd.CdbLength, 16);
    if (c.withBlock) {
      EXPECT_EQ(sptd.DataIn, 0);
      EXPECT_EQ(sptd.DataTransferLength, 4096u);
      EXPECT_EQ(request.data, block);
    } else {
      EXPECT_EQ(sptd.DataIn, 1);
      EXPECT_EQ(sptd.DataTransferLength, 0u);
      EXPECT_EQ(sptd.DataBuffer, nullptr);
    }
  }
}

TEST_F(VendorCommandsTest, FirstBlockAndBankZeroDifferOnlyInTheOpcode) {
  EXPECT_EQ(DownloadFirstBlock(device, block.data()), 0);
  EXPECT_EQ(DownloadBank(device, 0, block.data()), 0);

  const std::vector<sim::Request>& requests = machine().Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Describe starts with the opcode as two hex digits, so cutting two characters leaves the rest
  // of the description to be compared.
  EXPECT_EQ(requests[0].Describe().substr(0, 2), "D0");
  EXPECT_EQ(requests[1].Describe().substr(0, 2), "D1");
  EXPECT_EQ(requests[0].Describe().substr(2), requests[1].Describe().substr(2));
  EXPECT_EQ(requests[0].data, requests[1].data);
}

// The commands return a failed flag: 0 only for GOOD, 1 for every failure, and with
// no device open they send nothing at all.
TEST_F(VendorCommandsTest, CommandsReturnZeroOnlyForGood) {
  const std::function<int(HANDLE)> commands[] = {
      [](HANDLE h) { return SendInitialCmd(h, 0xDF); },
      [this](HANDLE h) { return DownloadFirstBlock(h, block.data()); },
      [this](HANDLE h) { return DownloadBank(h, 7, block.data()); },
  };
  // The three failures come from different places, the device's status, the call itself and the
  // returned byte count, and a command folds them all into 1.
  const std::pair<const char*, Answer> answers[] = {
      {"GOOD", Answer::Good()},
      {"CHECK CONDITION", Answer::CheckCondition({0x70, 0, 0x05, 0, 0, 0, 0, 0x0A})},
      {"call fails", Answer::CallFails()},
      {"byte count unset", Answer::ByteCountUnset()},
  };
  for (std::size_t i = 0; i < std::size(commands); ++i) {
    SCOPED_TRACE("command " + std::to_string(i));
    for (const auto& [name, answer] : answers) {
      SCOPED_TRACE(name);
      machine().SetDefaultAnswer(answer);
      EXPECT_EQ(commands[i](device), answer.outcome == sim::Outcome::Good ? 0 : 1);
    }
    // Clears the calls made so far, so that a call found after the invalid handle was used is that
    // command's own. The fixture's device then has to be opened again for the next command.
    machine().Reset();
    EXPECT_EQ(commands[i](INVALID_HANDLE_VALUE), 1);
    EXPECT_TRUE(machine().Calls().empty());
    device = machine().OpenDevice('E');
  }
}

// ---- ExecuteCommand -------------------------------------------------------------

class ExecuteCommandTest : public DeviceTest {
 protected:
  // The base SetUp runs first because device is copied into the record. The 0xCC fill is not zero,
  // so that cleared data can be told from untouched data later.
  void SetUp() override {
    DeviceTest::SetUp();
    command = std::make_unique<ScsiCommand>();
    command->device = device;
    command->cdb[0] = 0x3C;
    std::memset(command->data, 0xCC, sizeof command->data);
  }
  std::unique_ptr<ScsiCommand> command;
};

// The executor returns 1 for success, 0 for failure (the other way round from the
// commands above it), and hands the sense buffer through.
TEST_F(ExecuteCommandTest, ReturnsOneForGoodAndPassesTheSenseBufferOn) {
  command->direction = DirNone;
  EXPECT_EQ(ExecuteCommand(command.get(), nullptr), 1);

  const std::vector<uint8_t> deviceSense = {0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A};
  machine().SetDefaultAnswer(Answer::CheckCondition(deviceSense));
  std::array<uint8_t, 32> sense{};
  EXPECT_EQ(ExecuteCommand(command.get(), sense.data()), 0);
  EXPECT_TRUE(std::equal(deviceSense.begin(), deviceSense.end(), sense.begin()));
}

TEST_F(ExecuteCommandTest, DirOutWritesDataLengthBytesOfData) {
  command->direction = DirOut;
  // Less than a block, so a transfer of a fixed 4096 bytes would fail.
  command->dataLength = 300;
  EXPECT_EQ(ExecuteCommand(command.get(), nullptr), 1);

  const sim::Request& request = OnlyRequest();
  EXPECT_EQ(request.dataBuffer, static_cast<const void*>(command->data));
  EXPECT_EQ(request.data, std::vector<uint8_t>(300, 0xCC));
}

// DirIn clears the whole data area first: what the device does not send reads zero.
TEST_F(ExecuteCommandTest, DirInClearsTheDataAreaBeforeTheRead) {
  const std::vector<uint8_t> sent = Pattern(10, 0x90);
  machine().Expect({{"3C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 in 64", Answer::Read(sent)}});
  command->direction = DirIn;
  command->dataLength = 64;

  EXPECT_EQ(ExecuteCommand(command.get(), nullptr), 1);

  EXPECT_EQ(OnlyRequest().dataBuffer, static_cast<const void*>(command->data));
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), command->data));
  // Runs from offset 10 to the end of the area, not just to the 64 bytes asked for. SetUp filled
  // all of it with 0xCC, so the bytes from 64 on are zero only if the executor cleared them.
  for (std::size_t i = sent.size(); i < sizeof command->data; ++i) {
    ASSERT_EQ(command->data[i], 0) << "offset " << i;
  }
  // Stays the length asked for and is not cut to the 10 bytes received.
  EXPECT_EQ(command->dataLength, 64);
}

// DirNone sends no data whatever dataLength holds.
TEST_F(ExecuteCommandTest, DirNoneIgnoresDataLength) {
  // The lengths -1 and kCommandDataSize + 1 are refused for the other two directions, so accepting
  // them here shows that DirNone skips the length check.
  for (int32_t length : {0, 4096, -1, kCommandDataSize + 1}) {
    SCOPED_TRACE(length);
    machine().Reset();
    command->device = machine().OpenDevice('E');
    command->direction = DirNone;
    command->dataLength = length;

    EXPECT_EQ(ExecuteCommand(command.get(), nullptr), 1);
    const SCSI_PASS_THROUGH_DIRECT sptd = SptdOf(OnlyRequest());
    EXPECT_EQ(sptd.DataIn, 1);
    EXPECT_EQ(sptd.DataTransferLength, 0u);
    EXPECT_EQ(sptd.DataBuffer, nullptr);
  }
}

// A record no command builds is refused: 0, nothing sent, the data area untouched.
// The bounds themselves are accepted.
TEST_F(ExecuteCommandTest, RefusesRecordsOutsideTheBoundsAndSendsNothing) {
  struct Case {
    uint32_t direction;
    int32_t dataLength;
    int result;
  };
  // The bad directions carry a valid length of 16, so the direction alone must cause the refusal.
  // DirOut needs at least 1 byte while DirIn may ask for 0; both end at kCommandDataSize.
  const Case cases[] = {
      {3, 16, 0},
      {0xFFFFFFFFu, 16, 0},
      {DirOut, 0, 0},
      {DirOut, -1, 0},
      {DirOut, kCommandDataSize + 1, 0},
      {DirIn, -1, 0},
      {DirIn, kCommandDataSize + 1, 0},
      {DirOut, 1, 1},
      {DirOut, kCommandDataSize, 1},
      {DirIn, 0, 1},
      {DirIn, kCommandDataSize, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("direction " + std::to_string(c.direction) + ", dataLength " +
                 std::to_string(c.dataLength));
    machine().Reset();
    command->device = machine().OpenDevice('E');
    // Filled again for each case because an accepted DirIn clears the area.
    std::memset(command->data, 0xCC, sizeof command->data);
    command->direction = c.direction;
    command->dataLength = c.dataLength;

    EXPECT_EQ(ExecuteCommand(command.get(), nullptr), c.result);
    EXPECT_EQ(machine().Requests().size(), c.result == 1 ? 1u : 0u);
    if (c.result == 0) {
      EXPECT_TRUE(machine().Calls().empty());
      // The first and last byte stand for the whole area: a refused DirIn must return before it
      // clears anything.
      EXPECT_EQ(command->data[0], 0xCC);
      EXPECT_EQ(command->data[sizeof command->data - 1], 0xCC);
    } else {
      EXPECT_EQ(SptdOf(machine().Requests()[0]).DataTransferLength,
                static_cast<ULONG>(c.dataLength));
    }
  }
}

}  // namespace
