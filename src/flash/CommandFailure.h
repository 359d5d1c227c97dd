// What a command that the device did not accept came back with, in the operator's
// terms: the class of the failure (with the exit code sg3_utils' users decode), the
// line a user reads first, and the raw facts after it.
#pragma once

#include <string>
#include <vector>

#include "firmware/uSCSI.h"
#include "scsi/ExitCodeTable.h"
#include "scsi/Sense.h"

struct CommandFailure {
  int exitCode = ExitNumber(ExitCode::OtherDeviceError);
  // The device answered with a status: it did not take the command. False when the
  // call failed (a time-out, an I/O error) or left no byte count: the command may
  // then have reached the device, and its data too.
  bool deviceAnswered = false;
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
