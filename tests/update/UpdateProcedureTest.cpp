// The update procedure against the simulated device: the log line by line and the
// commands the device received, for a complete run and for every way a run ends early.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HexGen.h"
#include "engine/uUpdate.h"
#include "firmware/TestFiles.h"
#include "firmware/uCmd.h"
#include "sim/SimMachine.h"

namespace {

// Runs the firmware update against a simulated machine and compares three things: the log, the
// requests that reached the device, and the global blocks cut from the file. The fixture opens a
// device and writes a firmware file in which each bank is recognisable; a test may then script the
// answers with Expect before it starts the run. The machine and the blocks are shared by all tests
// and outlive a run, so a test that starts over resets the machine and opens the device again. The
// last tests call the loading and sending halves separately, with an observer that watches each
// step.
const char kDownloadFailed[] = "Download Bank fail!!! Exit update process...";

// The first lines of every run whose file loaded.
std::vector<std::string> LoadedLines(const std::string& fileName) {
  return {"Start to Update FW Code :",  fileName, "", "Fetch the fw code...",
          "Fetch the fw code success!", ""};
}

std::vector<std::string> Lines(const TStrings& log) {
  std::vector<std::string> lines;
  for (int i = 0; i < log.Count(); ++i) lines.push_back(log[i]);
  return lines;
}

// A firmware whose top 4 KiB of bank b begins with 16 bytes of value b + 1 and ends
// with 16 bytes of value 0xA0 + b; lower data in bank 0 reaches no block.
std::string DistinctBlocksFirmware() {
  std::string hex;
  std::array<uint8_t, 16> bytes{};
  hexgen::AppendRecord(hex, 0x00, 0x1000, bytes.data(), bytes.size());
  // The start values run from 1 to 32 and the end values from 0xA0 to 0xBF, so no two banks share
  // a value and a swapped or repeated block shows up.
  for (int bank = 0; bank < kBankCount; ++bank) {
    hexgen::AppendSelectBank(hex, bank);
    bytes.fill(static_cast<uint8_t>(bank + 1));
    hexgen::AppendRecord(hex, 0x00, 0xF000, bytes.data(), bytes.size());
    bytes.fill(static_cast<uint8_t>(0xA0 + bank));
    // 0xFFF0 is the last 16 bytes of the bank, so a block cut short or shifted loses them.
    hexgen::AppendRecord(hex, 0x00, 0xFFF0, bytes.data(), bytes.size());
  }
  hexgen::AppendRecord(hex, 0x01, 0x0000, nullptr, 0);
  return hex;
}

// Mirrors DistinctBlocksFirmware: 0xF000 in the bank is offset 0 here, and 0xFFF0 is kBlockSize -
// 16. The bytes between stay zero because no record sets them.
std::array<uint8_t, kBlockSize> ExpectedBlock(int bank) {
  std::array<uint8_t, kBlockSize> block{};
  std::memset(block.data(), bank + 1, 16);
  std::memset(block.data() + kBlockSize - 16, 0xA0 + bank, 16);
  return block;
}

class UpdateProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Reset();
    device_ = machine_.OpenDevice('E');
    // A fatal failure in SetUp keeps the test body from running with a bad handle.
    ASSERT_NE(device_, INVALID_HANDLE_VALUE);
    firmware_ = dir_.File("firmware.hex");
    testfiles::WriteBytes(firmware_, DistinctBlocksFirmware());
  }

  // request counts from 0 in sending order. at() throws when fewer requests were sent, which fails
  // the test instead of reading past the end.
  std::vector<uint8_t> SentData(std::size_t request) const {
    return machine_.Requests().at(request).data;
  }

  sim::Machine& machine_ = sim::Machine::Instance();
  testfiles::TempDir dir_;
  HANDLE device_ = INVALID_HANDLE_VALUE;
  std::string firmware_;
  TStringList log_;
};

TEST_F(UpdateProcedureTest, CompleteRunWritesTheFortyLinesAndSendsTheWholeSequence) {
  RunFirmwareUpdate(firmware_, device_, log_);

  std::vector<std::string> expected = LoadedLines(firmware_);
  for (int bank = 0; bank < kBankCount; ++bank) {
    expected.push_back("Download Bank " + std::to_string(bank) + "...");
  }
  expected.push_back("");
  expected.push_back("Download Firmware Code success!!!");
  EXPECT_EQ(Lines(log_), expected);
  ASSERT_EQ(log_.Count(), 40);
  EXPECT_EQ(log_[1], firmware_);
  // Plain decimal: one digit for bank 9, two for bank 10.
  EXPECT_EQ(log_[15], "Download Bank 9...");
  EXPECT_EQ(log_[16], "Download Bank 10...");

  const std::vector<std::string> sent = machine_.Conversation();
  ASSERT_EQ(sent.size(), 35u);
  EXPECT_EQ(sent[0].rfind("DF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 none", 0), 0u)
      << sent[0];
  EXPECT_EQ(sent[1].rfind("DA 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 none", 0), 0u)
      << sent[1];
  EXPECT_EQ(sent[2].rfind("D0 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 out 4096", 0), 0u)
      << sent[2];
  for (int bank = 0; bank < kBankCount; ++bank) {
    char cdb[64];
    std::snprintf(cdb, sizeof cdb, "D1 %02X 00 00 00 00 00 00 00 00 00 00 00 00 00 00 out 4096",
                  bank);
    const std::string& line = sent[3 + static_cast<std::size_t>(bank)];
    EXPECT_EQ(line.rfind(cdb, 0), 0u) << line;
    const auto expectedBlock = ExpectedBlock(bank);
    EXPECT_EQ(SentData(3 + static_cast<std::size_t>(bank)),
              std::vector<uint8_t>(expectedBlock.begin(), expectedBlock.end()))
        << "bank " << bank;
  }
  // Block 0 goes out twice: under D0 and again as bank 0.
  EXPECT_EQ(SentData(2), SentData(3));
  EXPECT_TRUE(machine_.Unmet().empty());
}

// Request k of the 35 fails: the log ends with that command's failure line right
// after the line before it, and nothing is sent after it.
TEST_F(UpdateProcedureTest, EveryFailurePointEndsTheRunThere) {
  // The commands in sending order, so an index here is also the index of the request.
  const std::vector<std::string> cdbs = [] {
    std::vector<std::string> all = {"DF", "DA", "D0"};
    char cdb[8];
    for (int bank = 0; bank < kBankCount; ++bank) {
      std::snprintf(cdb, sizeof cdb, "D1 %02X", bank);
      all.push_back(cdb);
    }
    return all;
  }();

  for (std::size_t failing = 0; failing < cdbs.size(); ++failing) {
    SCOPED_TRACE("failing command " + cdbs[failing]);
    // Drops the previous pass's script and requests; otherwise the counts below would add up over
    // the passes.
    machine_.Reset();
    device_ = machine_.OpenDevice('E');
    std::vector<sim::ScriptRow> rows;
    // The commands before the failing one must be accepted, or the run would end too early.
    for (std::size_t k = 0; k < failing; ++k) rows.emplace_back(cdbs[k], sim::Answer::Good());
    rows.emplace_back(cdbs[failing], sim::Answer::CheckCondition({0x70, 0, 0x05}));
    machine_.Expect(rows);

    RunFirmwareUpdate(firmware_, device_, log_);

    std::vector<std::string> expected = LoadedLines(firmware_);
    if (failing == 0) {
      expected.push_back("Initial Cmd (0xdf) fail!!!");
    } else if (failing == 1) {
      expected.push_back("Initial Cmd (0xda) fail!!!");
    } else {
      // A bank's line is logged before its command goes out, so the failing bank is named too:
      // failing = 10 gives banks 0 to 7. With failing = 2, the D0 command, no bank is named.
      for (std::size_t bank = 0; bank + 3 <= failing; ++bank) {
        expected.push_back("Download Bank " + std::to_string(bank) + "...");
      }
      expected.push_back(kDownloadFailed);
    }
    EXPECT_EQ(Lines(log_), expected);
    // failing counts from 0 and the refused command was itself sent, hence the + 1.
    EXPECT_EQ(machine_.Requests().size(), failing + 1);
    // Together with the count this shows that every scripted answer was used and nothing more was
    // asked.
    EXPECT_TRUE(machine_.Unmet().empty());
  }
}

TEST_F(UpdateProcedureTest, EveryKindOfDeviceFailureIsAFailure) {
  for (const sim::Answer& answer :
       {sim::Answer::CallFails(), sim::Answer::ByteCountUnset(), sim::Answer::Status(0x08)}) {
    machine_.Reset();
    device_ = machine_.OpenDevice('E');
    machine_.Expect({{"DF", sim::Answer::Good()}, {"DA", answer}});
    RunFirmwareUpdate(firmware_, device_, log_);
    EXPECT_EQ(log_[log_.Count() - 1], "Initial Cmd (0xda) fail!!!");
    EXPECT_TRUE(machine_.Unmet().empty());
  }
}

TEST_F(UpdateProcedureTest, WithNoDeviceOpenTheFileIsLoadedAndTheFirstCommandFails) {
  // The bad handle does not stop the load. It shows only at the first command, which is logged
  // like one the device refused.
  RunFirmwareUpdate(firmware_, INVALID_HANDLE_VALUE, log_);

  std::vector<std::string> expected = LoadedLines(firmware_);
  expected.push_back("Initial Cmd (0xdf) fail!!!");
  EXPECT_EQ(Lines(log_), expected);
  // Bank 3 begins with 3 + 1, so the blocks were filled although nothing was sent.
  EXPECT_EQ(FwBlocks[3][0], 4);  // loaded and cut
  EXPECT_TRUE(machine_.Requests().empty());
}

TEST_F(UpdateProcedureTest, LoaderErrorsPassThroughAfterTheFetchLine) {
  const std::string missing = dir_.File("missing.hex");
  const std::string notHex = dir_.File("not-hex.hex");
  testfiles::WriteBytes(notHex, ":02F00000G1\r\n");

  EXPECT_THROW(RunFirmwareUpdate(missing, device_, log_), EFOpenError);
  EXPECT_EQ(Lines(log_), (std::vector<std::string>{"Start to Update FW Code :", missing, "",
                                                   "Fetch the fw code..."}));
  try {
    RunFirmwareUpdate(notHex, device_, log_);
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), "'0xG1' is not a valid integer value");
  }
  EXPECT_EQ(log_.Count(), 4);
  EXPECT_EQ(log_[3], "Fetch the fw code...");
  EXPECT_TRUE(machine_.Requests().empty());
}

TEST_F(UpdateProcedureTest, RejectedLineEndsTheRunBeforeAnyCommand) {
  // A data record with a wrong checksum.
  testfiles::WriteBytes(firmware_, ":01F0000011FF\r\n:00000001FF\r\n");
  RunFirmwareUpdate(firmware_, device_, log_);

  EXPECT_EQ(Lines(log_),
            (std::vector<std::string>{"Start to Update FW Code :", firmware_, "",
                                      "Fetch the fw code...", "Fetch the fw code fail!!!"}));
  EXPECT_TRUE(machine_.Requests().empty());
  for (int bank = 0; bank < kBankCount; ++bank) {
    for (std::size_t i = 0; i < kBlockSize; ++i) ASSERT_EQ(FwBlocks[bank][i], 0) << bank;
  }
}

TEST_F(UpdateProcedureTest, SecondRunSendsZerosWhereItsFileSetsNothing) {
  std::string full;
  std::array<uint8_t, 16> ones{};
  ones.fill(0xFF);
  for (int bank = 0; bank < kBankCount; ++bank) {
    hexgen::AppendSelectBank(full, bank);
    // The counter is wider than 16 bits because it must reach 0x10000 to end the loop; a uint16_t
    // would wrap to 0 and go on forever. It makes 256 records per bank, which fill the whole block
    // with 0xFF.
    for (uint32_t address = 0xF000; address < 0x10000; address += 16) {
      hexgen::AppendRecord(full, 0x00, static_cast<uint16_t>(address), ones.data(), ones.size());
    }
  }
  const std::string first = dir_.File("first.hex");
  testfiles::WriteBytes(first, full);
  RunFirmwareUpdate(first, device_, log_);
  // The second run proves something only if the first one really loaded and sent its 0xFF bytes.
  ASSERT_EQ(log_[log_.Count() - 1], "Download Firmware Code success!!!");

  machine_.Reset();
  device_ = machine_.OpenDevice('E');
  RunFirmwareUpdate(firmware_, device_, log_);

  ASSERT_EQ(log_.Count(), 40);
  EXPECT_EQ(log_[1], firmware_);  // the first run's lines are gone
  ASSERT_EQ(machine_.Requests().size(), 35u);
  for (int bank = 0; bank < kBankCount; ++bank) {
    const auto expectedBlock = ExpectedBlock(bank);
    // A block not cleared between the loads would still hold 0xFF from offset 16 up to the last 16
    // bytes.
    EXPECT_EQ(SentData(3 + static_cast<std::size_t>(bank)),
              std::vector<uint8_t>(expectedBlock.begin(), expectedBlock.end()))
        << "bank " << bank;
  }
}

// A chooser as the button uses it: confirms a name or cancels.
struct ScriptedChooser {
  // ChooseFileAndRunUpdate takes this without a common base class; Execute and FileName are what
  // it offers. The field order matters, as the tests fill it with braces.
  bool confirm;
  std::string name;
  // Lets a test check that the user was asked exactly once.
  int shown = 0;
  bool Execute() {
    ++shown;
    return confirm;
  }
  std::string FileName() const { return name; }
};

TEST_F(UpdateProcedureTest, CancelledChooserTouchesNothing) {
  // A complete run first, so that there are log lines, requests and blocks that a cancelled choice
  // could disturb.
  RunFirmwareUpdate(firmware_, device_, log_);
  const std::vector<std::string> before = Lines(log_);
  const std::size_t sentBefore = machine_.Requests().size();

  // The file is never created, so trying to load it would throw EFOpenError.
  ScriptedChooser cancel{false, dir_.File("never.hex")};
  ChooseFileAndRunUpdate(cancel, device_, log_);

  EXPECT_EQ(cancel.shown, 1);
  EXPECT_EQ(Lines(log_), before);
  EXPECT_EQ(machine_.Requests().size(), sentBefore);
  EXPECT_EQ(FwBlocks[5][0], 6);  // the previous run's blocks stay
  // The image is flat with 0x10000 bytes per bank, so bank 5's top block starts at 0x50000 +
  // 0xF000.
  EXPECT_EQ(FwImage[0x5F000], 6);
}

TEST_F(UpdateProcedureTest, ConfirmedChooserRunsTheUpdateOnTheChosenFile) {
  // The run must remove this line; if it stayed, the count would be 41.
  log_.Add("an old line");
  ScriptedChooser confirm{true, firmware_};
  ChooseFileAndRunUpdate(confirm, device_, log_);

  EXPECT_EQ(confirm.shown, 1);
  ASSERT_EQ(log_.Count(), 40);
  EXPECT_EQ(log_[0], "Start to Update FW Code :");
  EXPECT_EQ(log_[1], firmware_);
  EXPECT_EQ(machine_.Requests().size(), 35u);
}

}  // namespace

// ---- the second half with an observer, as the command-line tool runs it ----------

namespace {

// A flat copy of one reported step, read after the run has ended. StepDone fills it by position,
// so the field order must match there.
struct SeenStep {
  int number;
  uint8_t opcode;
  int bank;
  bool accepted;
  uint8_t status;
  uint8_t senseKey;
};

// Records what the procedure tells it, and checks that each command is announced
// before it is sent and reported after.
class RecordingObserver : public UpdateObserver {
 public:
  // Keeps only a reference, so the machine must outlive the observer.
  explicit RecordingObserver(const sim::Machine& machine) : machine_(machine) {}
  void StepStarting(const UpdateStep& step) override {
    // Steps count from 1: when step n starts, n - 1 requests have gone out, and when it is done,
    // n.
    EXPECT_EQ(machine_.Requests().size(), static_cast<std::size_t>(step.number - 1));
    started.push_back(step.number);
  }
  void StepDone(const UpdateStep& step, bool accepted, const PassThroughResult& result) override {
    EXPECT_EQ(machine_.Requests().size(), static_cast<std::size_t>(step.number));
    // In fixed-format sense data the key is the low four bits of byte 2; the mask drops the flag
    // bits above it.
    done.push_back({step.number, step.Opcode(), step.block, accepted, result.scsiStatus,
                    static_cast<uint8_t>(result.sense[2] & 0x0F)});
  }
  std::vector<int> started;
  std::vector<SeenStep> done;

 private:
  const sim::Machine& machine_;
};

}  // namespace

TEST_F(UpdateProcedureTest, ObservedSequenceSendsTheSameCommandsAndReportsEachStep) {
  // The run without an observer supplies the log and conversation that the observed one must
  // match.
  RunFirmwareUpdate(firmware_, device_, log_);
  const std::vector<std::string> windowLines = Lines(log_);
  const std::vector<std::string> windowSent = machine_.Conversation();

  machine_.Reset();
  device_ = machine_.OpenDevice('E');
  TStringList log;
  // The load fills FwBlocks, which the next call sends, so a failed load must stop the test here.
  ASSERT_TRUE(LoadUpdateFile(firmware_, log));
  RecordingObserver observer(machine_);
  // 0 means that every step was accepted; otherwise the result is the number of the failed step,
  // as the next test shows.
  EXPECT_EQ(SendDownloadSequence(device_, FwBlocks, log, &observer), 0);

  EXPECT_EQ(Lines(log), windowLines);
  EXPECT_EQ(machine_.Conversation(), windowSent);
  ASSERT_EQ(observer.done.size(), 35u);
  for (int number = 1; number <= 35; ++number) {
    const SeenStep& step = observer.done[static_cast<std::size_t>(number - 1)];
    const UpdateStep expected = UpdateStepAt(number);
    EXPECT_EQ(step.number, number);
    EXPECT_EQ(step.opcode, expected.Opcode());
    EXPECT_EQ(step.bank, expected.block);
    EXPECT_TRUE(step.accepted);
  }
  // Fixed values beside the comparison with UpdateStepAt, so a wrong step table cannot agree with
  // itself unnoticed.
  EXPECT_EQ(observer.done[0].opcode, 0xDF);
  EXPECT_EQ(observer.done[1].opcode, 0xDA);
  EXPECT_EQ(observer.done[2].opcode, 0xD0);
  EXPECT_EQ(observer.done[2].bank, 0);
  EXPECT_EQ(observer.done[34].opcode, 0xD1);
  // From step 4 on the bank is number - 4, so step 35 carries bank 31.
  EXPECT_EQ(observer.done[34].bank, 31);
}

TEST_F(UpdateProcedureTest, ObservedFailureReportsTheStepItsStatusAndSense) {
  // Step 17 is bank 13; it comes back CHECK CONDITION, ILLEGAL REQUEST.
  std::vector<sim::ScriptRow> rows;
  for (int number = 1; number < 17; ++number) rows.push_back({"", sim::Answer::Good()});
  rows.push_back({"D1 0D", sim::Answer::CheckCondition(
                               {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00})});
  machine_.Expect(rows);
  TStringList log;
  ASSERT_TRUE(LoadUpdateFile(firmware_, log));
  RecordingObserver observer(machine_);

  EXPECT_EQ(SendDownloadSequence(device_, FwBlocks, log, &observer), 17);

  EXPECT_EQ(machine_.Requests().size(), 17u);
  ASSERT_EQ(observer.done.size(), 17u);
  const SeenStep& failed = observer.done.back();
  EXPECT_FALSE(failed.accepted);
  EXPECT_EQ(failed.bank, 13);
  EXPECT_EQ(failed.status, 0x02);
  EXPECT_EQ(failed.senseKey, 0x05);
  EXPECT_EQ(log[log.Count() - 2], "Download Bank 13...");
  EXPECT_EQ(log[log.Count() - 1], kDownloadFailed);
  EXPECT_TRUE(machine_.Unmet().empty());
}
