// The plan's 35 steps are what an update sends: compared, CDB and data, with the
// requests the simulated device receives in a whole update of the sample, and both
// with the requests as written out here.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/uUpdate.h"
#include "firmware/Crc32.h"
#include "firmware/UpdatePlan.h"
#include "firmware/uCmd.h"
#include "sim/SimMachine.h"

namespace {

// A step as the simulated machine describes a request.
std::string Describe(const UpdateStep& step) {
  std::string line;
  for (std::size_t i = 0; i < step.cdb.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", step.cdb[i]);
    line += byte;
  }
  if (!step.sendsData) return line + " none";
  char crc[12];
  std::snprintf(crc, sizeof crc, "%08lx",
                static_cast<unsigned long>(Crc32(FwBlocks[step.block], kBlockSize)));
  return line + " out " + std::to_string(step.DataLength()) + " crc32=" + crc;
}

// What an update sends, written out here rather than taken from the command layer:
// 0xDF and 0xDA without data, 0xD0 with block 0, then 0xD1 with the bank in CDB
// byte 1 and that bank's block, for banks 0 to 31.
std::vector<std::string> ExpectedRequests() {
  auto request = [](unsigned opcode, unsigned byte1, int block) {
    char line[80];
    std::snprintf(line, sizeof line, "%02X %02X", opcode, byte1);
    std::string text = line;
    for (int i = 2; i < 16; ++i) text += " 00";
    if (block < 0) return text + " none";
    std::snprintf(line, sizeof line, " out 4096 crc32=%08lx",
                  static_cast<unsigned long>(Crc32(FwBlocks[block], kBlockSize)));
    return text + line;
  };
  std::vector<std::string> requests = {request(0xDF, 0, -1), request(0xDA, 0, -1),
                                       request(0xD0, 0, 0)};
  for (int bank = 0; bank < 32; ++bank)
    requests.push_back(request(0xD1, static_cast<unsigned>(bank), bank));
  return requests;
}

TEST(UpdatePlan, StepsAreTheRequestsOfAnUpdate) {
  sim::Machine& machine = sim::Machine::Instance();
  machine.ResetToDemo();
  const HANDLE device = machine.OpenDevice('E');
  TStringList log;
  RunFirmwareUpdate(UPDATEFW_SAMPLE_HEX, device, log);
  ASSERT_EQ(log[log.Count() - 1], "Download Firmware Code success!!!");

  const std::vector<std::string> sent = machine.Conversation();
  const std::vector<std::string> expected = ExpectedRequests();
  EXPECT_EQ(sent, expected);
  const auto steps = UpdateSteps();
  ASSERT_EQ(sent.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(Describe(steps[i]), sent[i]) << "step " << i + 1;
    EXPECT_EQ(Describe(steps[i]), expected[i]) << "step " << i + 1;
  }
}

TEST(UpdatePlan, Names) {
  EXPECT_EQ(UpdateStepAt(1).Name(), "initial command 0xDF");
  EXPECT_EQ(UpdateStepAt(2).Name(), "initial command 0xDA");
  EXPECT_EQ(UpdateStepAt(3).Name(), "block 0");
  EXPECT_EQ(UpdateStepAt(4).Name(), "bank 0");
  EXPECT_EQ(UpdateStepAt(35).Name(), "bank 31");
  EXPECT_THROW(UpdateStepAt(0), std::out_of_range);
  EXPECT_THROW(UpdateStepAt(36), std::out_of_range);
}

}  // namespace
