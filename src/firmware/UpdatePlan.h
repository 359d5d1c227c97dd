// The 35 commands of a firmware update in the order they go out, for tools that show
// them (a plan) or name them while they run: step 1 is 0xDF, step 2 is 0xDA, step 3
// is 0xD0 with block 0, step 4 + n is 0xD1 with bank n's block. The CDBs are the ones
// SendInitialCmd, DownloadFirstBlock and DownloadBank build.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "firmware/uCmd.h"

constexpr int kUpdateStepCount = 3 + kBankCount;  // 35

struct UpdateStep {
  int number = 0;  // 1 to 35
  std::array<uint8_t, 16> cdb{};
  bool sendsData = false;  // false: no data phase; true: kBlockSize bytes to the device
  int block = -1;          // the FwBlocks index it sends; -1 for none

  uint8_t Opcode() const { return cdb[0]; }
  uint32_t DataLength() const { return sendsData ? static_cast<uint32_t>(kBlockSize) : 0u; }
  // "initial command 0xDF", "initial command 0xDA", "block 0", "bank 5"
  std::string Name() const;
  // The 16 CDB bytes in lower-case hex without separators, as the JSON output has them.
  std::string CdbHex() const;
};

// Step `number` (1 to 35).
UpdateStep UpdateStepAt(int number);

std::array<UpdateStep, kUpdateStepCount> UpdateSteps();
