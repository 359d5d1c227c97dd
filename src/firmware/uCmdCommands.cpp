// Vendor firmware-download commands and the executor that turns a command record
// into one pass-through request.

#include <cstddef>
#include <cstring>

#include "firmware/uCmd.h"
#include "firmware/uSCSI.h"

namespace {

constexpr int32_t kDownloadLength = static_cast<int32_t>(kBlockSize);
static_assert(kBlockSize <= sizeof(ScsiCommand::data), "a download block fits the data area");

// A fresh record for device: cleared whole, so every CDB byte not set is zero and
// the data area beyond what is copied in is zero.
void StartRecord(ScsiCommand& command, HANDLE device, uint8_t opcode) {
  std::memset(&command, 0, sizeof command);
  command.device = device;
  command.cdb[0] = opcode;
}

// Runs the record without sense data and turns ExecuteCommand's 1 = success into
// the commands' failed flag: 0 = success, 1 = failure.
int RunForFailedFlag(ScsiCommand& command, PassThroughResult* result) {
  return ExecuteCommand(&command, NULL, result) == 0 ? 1 : 0;
}

// CDB "opcode bank 00 .. 00" with the 4096 bytes of block to the device.
// Result: a failed flag, 0 = success, 1 = failure.
int SendDownloadBlock(HANDLE device, uint8_t opcode, uint8_t bank, const uint8_t* block,
                      PassThroughResult* result) {
  ScsiCommand command;
  StartRecord(command, device, opcode);
  command.cdb[1] = bank;
  command.dataLength = kDownloadLength;
  command.direction = DirOut;
  std::memcpy(command.data, block, kBlockSize);
  return RunForFailedFlag(command, result);
}

}  // namespace

int ExecuteCommand(ScsiCommand* command, uint8_t* senseBuffer) {
  return ExecuteCommand(command, senseBuffer, NULL);
}

int ExecuteCommand(ScsiCommand* command, uint8_t* senseBuffer, PassThroughResult* result) {
  if (result != NULL) *result = PassThroughResult{};
  const int32_t length = command->dataLength;
  bool good = false;
  switch (command->direction) {
    case DirOut:
      // A length of 0 would reach the transport as a buffer without a length.
      if (length < 1 || length > kCommandDataSize) return 0;
      good = ScsiPassThrough(command->device, command->cdb, NULL, 0, command->data, length,
                             senseBuffer, result);
      break;
    case DirIn:
      if (length < 0 || length > kCommandDataSize) return 0;
      // Bytes the device does not send read back as zero.
      std::memset(command->data, 0, sizeof command->data);
      good = ScsiPassThrough(command->device, command->cdb, command->data, length, NULL, 0,
                             senseBuffer, result);
      break;
    case DirNone:
      good = ScsiPassThrough(command->device, command->cdb, NULL, 0, NULL, 0, senseBuffer, result);
      break;
    default: return 0;
  }
  return good ? 1 : 0;
}

int SendInitialCmd(HANDLE device, uint8_t opcode) { return SendInitialCmd(device, opcode, NULL); }

int DownloadFirstBlock(HANDLE device, const uint8_t* block) {
  return DownloadFirstBlock(device, block, NULL);
}

int DownloadBank(HANDLE device, uint8_t bank, const uint8_t* block) {
  return DownloadBank(device, bank, block, NULL);
}

int SendInitialCmd(HANDLE device, uint8_t opcode, PassThroughResult* result) {
  ScsiCommand command;
  StartRecord(command, device, opcode);
  command.dataLength = 0;
  command.direction = DirNone;
  return RunForFailedFlag(command, result);
}

int DownloadFirstBlock(HANDLE device, const uint8_t* block, PassThroughResult* result) {
  return SendDownloadBlock(device, kOpcodeDownloadFirstBlock, 0, block, result);
}

int DownloadBank(HANDLE device, uint8_t bank, const uint8_t* block, PassThroughResult* result) {
  return SendDownloadBlock(device, kOpcodeDownloadBank, bank, block, result);
}
