// SCSI pass-through transport: one command, at most one data phase, GOOD or not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Kernel.h"
#include "platform/WinApi.h"

// The request block handed to DeviceIoControl as input and output: the platform
// structure, padding, then the sense area the platform fills.
struct PassThroughBlock {
  SCSI_PASS_THROUGH_DIRECT Sptd;
  ULONG Filler;
  UCHAR SenseBuf[32];
  UCHAR Reserved[44];
};

// With 4-byte pointers (the 32-bit Windows program) the block is the 124 bytes the
// port driver is given: the 44-byte structure, 4 bytes of padding, the sense area at
// 48. A 64-bit build takes the larger structure, and everything after it moves along.
static_assert(sizeof(void*) != 4 || sizeof(SCSI_PASS_THROUGH_DIRECT) == 44,
              "SCSI_PASS_THROUGH_DIRECT must be the 44-byte 32-bit form");
static_assert(sizeof(void*) != 4 || offsetof(PassThroughBlock, SenseBuf) == 48,
              "the sense area must start at offset 48");
static_assert(sizeof(void*) != 4 || sizeof(PassThroughBlock) == 124,
              "the request block must be 124 bytes");
static_assert(offsetof(PassThroughBlock, SenseBuf) ==
                  sizeof(SCSI_PASS_THROUGH_DIRECT) + sizeof(ULONG),
              "the sense area follows the structure and its padding");

// Sends cdb (all 16 bytes) to device with at most one data phase: a read into
// inBuffer (inLen bytes) or a write from outBuffer (outLen bytes), the other pair
// null and 0. With senseBuffer given, its 32 bytes receive the block's sense area
// whatever the outcome. INVALID_HANDLE_VALUE fails at once and touches nothing.
// Result: true = the device completed the command with GOOD status; false otherwise
// (no device, the call failed, no byte count returned, any other status).
bool ScsiPassThrough(HANDLE device, const uint8_t* cdb, uint8_t* inBuffer, int32_t inLen,
                     const uint8_t* outBuffer, int32_t outLen, uint8_t* senseBuffer);

// What one request came back with, for a caller that reports failures in detail.
struct PassThroughResult {
  bool sent = false;           // a device was open and the platform was called
  bool callSucceeded = false;  // DeviceIoControl returned nonzero
  bool byteCountSet = false;   // ... and set the bytes-returned count
  uint8_t scsiStatus = 0;      // ScsiStatus of the returned block (0 GOOD, 2 CHECK CONDITION, ...)
  uint8_t sense[32] = {};      // the block's sense area after the request
  platform::CallFailure failure;  // what the platform said, when the call failed
};

// The same request as above, built and judged the same way; with result given, it
// also receives what came back (and the platform's failure, when the call failed).
bool ScsiPassThrough(HANDLE device, const uint8_t* cdb, uint8_t* inBuffer, int32_t inLen,
                     const uint8_t* outBuffer, int32_t outLen, uint8_t* senseBuffer,
                     PassThroughResult* result);
