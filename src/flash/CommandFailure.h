// What a command that the device did not accept came back with, in the operator's
// terms: the class of the failure (with the exit code sg3_utils' users decode), the
// line a user reads first, and the raw facts after it.
#pragma once

#include <string>
#include <vector>

#include "firmware/ScsiSense.h"
#include "firmware/uSCSI.h"

// The exit codes of device conditions, with sg3_utils' meanings.
enum DeviceExitCode : int {
  kExitNotReady = 2,
  kExitMediumOrHardwareError = 3,
  kExitIllegalRequest = 5,
  kExitUnitAttention = 6,
  kExitDataProtect = 7,
  kExitInvalidOpcode = 9,
  kExitAbortedCommand = 11,
  kExitReservationConflict = 24,
  kExitBusy = 26,
  kExitTaskSetFull = 27,
  kExitTimeout = 33,
  kExitNoPermission = 68,
  kExitSanityCheck = 97,
  kExitOtherDeviceError = 99,
};

struct CommandFailure {
  int exitCode = kExitOtherDeviceError;
  // One line: "CHECK CONDITION, Illegal Request: Invalid field in cdb",
  // "the call failed: ERROR_IO_DEVICE (1117) The request could not be performed ...".
  std::string summary;
  bool hasSense = false;
  scsi::SenseInfo sense;
  std::string senseHex;  // the sense bytes the device returned, "70 00 05 ..." ("" when none)
  platform::CallFailure platformFailure;  // when the call failed: what the platform said
};

// Decodes result, which must be of a command that was not accepted.
CommandFailure DescribeFailure(const PassThroughResult& result);

// The sense area in hex: the first 8 bytes and the additional sense length that
// follows them in fixed or descriptor format, at most the 32 bytes of the area.
std::string SenseBytesHex(const uint8_t* sense, std::size_t areaLength);
