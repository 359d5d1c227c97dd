// Firmware bank image, Intel HEX loader and vendor firmware-download commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/WinApi.h"

struct PassThroughResult;

// ---- Firmware bank image -------------------------------------------------------

constexpr int kBankCount = 32;
constexpr std::size_t kBankSize = 0x10000;                          // 64 KiB per bank
constexpr std::size_t kImageSize = kBankCount * kBankSize;          // 0x200000
constexpr std::size_t kBlockSize = 0x1000;                          // 4 KiB download block
constexpr std::size_t kBlockOffsetInBank = kBankSize - kBlockSize;  // 0xF000: the top 4 KiB

// The whole firmware, bank b at offsets b * 0x10000 .. b * 0x10000 + 0xFFFF.
extern uint8_t FwImage[kImageSize];
// Download block b: a copy of the top 4 KiB of bank b, cut after a successful load.
extern uint8_t FwBlocks[kBankCount][kBlockSize];
// The bank the next data records fill; set by extended-linear-address records.
extern uint8_t HexUpperAddress;

// Copies the top 4 KiB of every bank into FwBlocks, bank 0 first. With dumpBanks
// nonzero, each bank is first written whole to "<exe folder>\Bank.Hnn".
// Raises EFCreateError / EWriteError when a bank file cannot be written.
void ExtractBankBlocks(int dumpBanks);

// Creates (or truncates) fileName and writes count bytes of buffer to it.
// Returns 1; failures are raised (EFCreateError, EWriteError), never returned.
int WriteBankFile(const void* buffer, int count, const std::string& fileName);

// ---- Intel HEX loader -----------------------------------------------------------

// Progress hook: (6, number of lines, index of the line about to be parsed or the
// number of lines for the final call).
typedef void (*ProgressHook)(int32_t stage, int32_t lineCount, int32_t lineIndex);

// The progress hook of the running tool: does nothing.
void ProgressStub(int32_t stage, int32_t lineCount, int32_t lineIndex);

// Loads an Intel HEX file into FwImage and cuts FwBlocks from it (bank files too
// with dumpBanks nonzero). Resets HexUpperAddress to 0 first; clears nothing else.
// Calls progress (never null) with 6, N and each line index, then 6, N, N.
// Returns 1 when every line was accepted, 0 when a line was rejected (nothing cut).
// Raises EFOpenError (file cannot be opened), EReadError (cannot be read),
// EConvertError (a field that is not hex) and the bank-file errors.
int FetchFwCode(const std::string& fileName, ProgressHook progress, int dumpBanks);

// Parses one line (without its line end) into FwImage / HexUpperAddress.
// Returns 1 when accepted (stored, applied or skipped), 0 when rejected: an unknown
// type, a byte count of 0 on a type other than 01, a bad data checksum, a line
// longer than 199 characters, or a data record reaching offset 0x200000 or beyond.
// Raises EConvertError "'0x..' is not a valid integer value" for a field that is
// not hex or that the line end cuts off at its first character.
int ParseHexLine(std::string_view line);

// ---- Vendor firmware-download commands ------------------------------------------

// Their opcodes. A download starts with the two initial commands, 0xDF then 0xDA;
// 0xD0 sends block 0, 0xD1 the block of the bank in CDB byte 1.
constexpr uint8_t kOpcodeFirstInitial = 0xDF;
constexpr uint8_t kOpcodeSecondInitial = 0xDA;
constexpr uint8_t kOpcodeDownloadFirstBlock = 0xD0;
constexpr uint8_t kOpcodeDownloadBank = 0xD1;

// Direction codes of a command record (same values as SCSI_IOCTL_DATA_*, but the
// record's own: DirNone goes out with DataIn 1).
enum : uint32_t { DirOut = 0, DirIn = 1, DirNone = 2 };

constexpr int kCommandDataSize = 65540;  // 64 KiB and 4

struct ScsiCommand {
  HANDLE device;
  uint8_t cdb[16];
  // Aligned: adapters with alignment requirements reject unaligned transfer buffers.
  alignas(16) uint8_t data[kCommandDataSize];
  int32_t dataLength;
  uint32_t direction;
};

// Runs one record as one transport call: DirOut writes dataLength bytes of data
// (1 to 65,540), DirIn clears data whole and reads up to dataLength bytes into it
// (0 to 65,540), DirNone sends no data and ignores dataLength. A record with another
// direction or a dataLength outside its bounds is refused: nothing is sent.
// senseBuffer (32 bytes or null) is passed to the transport unchanged.
// Result: 1 = the transport reported success, 0 = failure or a refused record.
int ExecuteCommand(ScsiCommand* command, uint8_t* senseBuffer);
// The same; with result given it also receives what the request came back with
// (untouched when the record is refused and nothing is sent: result->sent false).
int ExecuteCommand(ScsiCommand* command, uint8_t* senseBuffer, PassThroughResult* result);

// Sends the CDB "opcode 00 .. 00" without data (0xDF and 0xDA start a download).
// Result: a failed flag, 0 = the device answered GOOD, 1 = failure.
int SendInitialCmd(HANDLE device, uint8_t opcode);

// Sends "D0 00 .. 00" with the 4096 bytes of block to the device.
// Result: a failed flag, 0 = the device answered GOOD, 1 = failure.
int DownloadFirstBlock(HANDLE device, const uint8_t* block);

// Sends "D1 bank 00 .. 00" with the 4096 bytes of block (that bank's block).
// Result: a failed flag, 0 = the device answered GOOD, 1 = failure.
int DownloadBank(HANDLE device, uint8_t bank, const uint8_t* block);

// The three commands again, sending exactly the same; with result given, it receives
// what the request came back with, for a report of the failure (see uSCSI.h).
int SendInitialCmd(HANDLE device, uint8_t opcode, PassThroughResult* result);
int DownloadFirstBlock(HANDLE device, const uint8_t* block, PassThroughResult* result);
int DownloadBank(HANDLE device, uint8_t bank, const uint8_t* block, PassThroughResult* result);
