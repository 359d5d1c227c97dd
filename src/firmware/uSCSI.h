// SCSI pass-through transport: one command, at most one data phase, GOOD or not.
#pragma once

#include <cstdint>

#include "platform/WinApi.h"

// The request block handed to DeviceIoControl as input and output: the platform
// structure, padding, then the sense area the platform fills.
struct PassThroughBlock {
  SCSI_PASS_THROUGH_DIRECT Sptd;
  ULONG Filler;
  UCHAR SenseBuf[32];
  UCHAR Reserved[44];
};

// Result: true = the device completed the command with GOOD status; false otherwise
// (no device, the call failed, no byte count returned, any other status).
bool ScsiPassThrough(HANDLE device, const uint8_t* cdb, uint8_t* inBuffer, int32_t inLen,
                     const uint8_t* outBuffer, int32_t outLen, uint8_t* senseBuffer);
