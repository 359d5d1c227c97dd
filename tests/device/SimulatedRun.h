// Shared pieces of the tests that run the download sequence on simulated devices:
// distinct blocks per bank, an observer that keeps what each step came back with,
// and the check that a device received exactly the first steps of the sequence.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/uUpdate.h"
#include "firmware/uCmd.h"
#include "firmware/uSCSI.h"
#include "sim/SimMachine.h"

// 32 blocks, each with bytes of its own, so a block sent under the wrong bank shows.
struct DistinctBlocks {
  uint8_t bytes[kBankCount][kBlockSize];
  DistinctBlocks() {
    for (int bank = 0; bank < kBankCount; ++bank) {
      for (std::size_t i = 0; i < kBlockSize; ++i)
        bytes[bank][i] = static_cast<uint8_t>(bank * 37 + i * 13 + (i >> 8));
    }
  }
};

// Keeps every step's number, verdict and result, in the order told.
class RecordingObserver : public UpdateObserver {
 public:
  struct Done {
    int number;
    bool accepted;
    PassThroughResult result;
  };
  void StepStarting(const UpdateStep& step) override { started.push_back(step.number); }
  void StepDone(const UpdateStep& step, bool accepted, const PassThroughResult& result) override {
    done.push_back(Done{step.number, accepted, result});
  }
  std::vector<int> started;
  std::vector<Done> done;
};

// Checks that requests are steps 1 to steps of the sequence, in order, each with its
// command and its block, all on handle.
inline void ExpectFirstSteps(const std::vector<sim::Request>& requests, int steps, HANDLE handle,
                             const DistinctBlocks& blocks) {
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(steps));
  for (int number = 1; number <= steps; ++number) {
    SCOPED_TRACE("step " + std::to_string(number));
    const UpdateStep step = UpdateStepAt(number);
    const sim::Request& request = requests[static_cast<std::size_t>(number - 1)];
    EXPECT_EQ(request.handle, handle);
    EXPECT_EQ(request.cdb[0], step.Opcode());
    if (step.Opcode() == 0xD1) {
      EXPECT_EQ(request.cdb[1], step.block);
    }
    if (step.block < 0) {
      EXPECT_TRUE(request.data.empty());
    } else {
      const uint8_t* block = blocks.bytes[step.block];
      EXPECT_EQ(request.data, std::vector<uint8_t>(block, block + kBlockSize));
    }
  }
}
