/*
 * Turns the raw outcome of one command into an exit code, a one-line summary and the sense bytes
 * in hex. DescribeFailure follows the request's own path: not sent, call failed, no byte count,
 * CHECK CONDITION, any other status. The first case that applies sets code and summary, so the
 * SCSI status is looked at only once the call itself is known to have worked.
 */
#include "flash/CommandFailure.h"

#include <cstdio>

namespace {

constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kStatusReservationConflict = 0x18;
constexpr uint8_t kStatusTaskSetFull = 0x28;

int ExitCodeOfSense(const scsi::SenseInfo& sense) {
  switch (sense.key) {
    case 0x2: return kExitNotReady;
    case 0x3:
    case 0x4: return kExitMediumOrHardwareError;
    // Sense key 5 is split by its additional sense code: 0x20, an unknown operation code, gives 9,
    // while another value such as 0x24 gives 5.
    case 0x5: return sense.asc == 0x20 ? kExitInvalidOpcode : kExitIllegalRequest;
    case 0x6: return kExitUnitAttention;
    case 0x7: return kExitDataProtect;
    case 0xB: return kExitAbortedCommand;
    default: return kExitOtherDeviceError;
  }
}

// CHECK CONDITION does not arrive here, because DescribeFailure handles it first through the sense
// data.
int ExitCodeOfStatus(uint8_t status) {
  switch (status) {
    case kStatusBusy: return kExitBusy;
    case kStatusReservationConflict: return kExitReservationConflict;
    case kStatusTaskSetFull: return kExitTaskSetFull;
    default: return kExitOtherDeviceError;
  }
}

int ExitCodeOfCallFailure(const platform::CallFailure& failure) {
  switch (failure.kind) {
    case platform::FailureKind::TimedOut: return kExitTimeout;
    case platform::FailureKind::NoPermission: return kExitNoPermission;
    default: return kExitOtherDeviceError;
  }
}

std::string CallFailureText(const platform::CallFailure& failure) {
  std::string text = "the call failed: ";
  // Without a code name the text still carries the number, as in "the call failed: error (5)".
  text += failure.codeName.empty() ? "error" : failure.codeName;
  text += " (" + std::to_string(failure.code) + ")";
  if (!failure.text.empty()) text += " " + failure.text;
  if (!failure.adapterStatus.empty()) text += "; adapter: " + failure.adapterStatus;
  return text;
}

}  // namespace

std::string SenseBytesHex(const uint8_t* sense, std::size_t areaLength) {
  std::size_t length = 0;
  // The top bit is not part of the response code, so 0xF0 counts as 0x70. Byte 7 is read before
  // areaLength is applied, so sense must hold at least 8 bytes.
  const uint8_t code = sense[0] & 0x7F;
  if (code == 0x70 || code == 0x71 || code == 0x72 || code == 0x73) {
    // An additional length of 0x0A gives 8 + 10 = 18 bytes; 0xFF gives 263, which is cut to
    // areaLength. With any other response code the length stays 0 and the result is empty.
    length = 8 + static_cast<std::size_t>(sense[7]);
    if (length > areaLength) length = areaLength;
  }
  std::string hex;
  char text[4];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(text, sizeof text, i == 0 ? "%02x" : " %02x", sense[i]);
    hex += text;
  }
  return hex;
}

CommandFailure DescribeFailure(const PassThroughResult& result) {
  CommandFailure failure;
  if (!result.sent) {
    failure.summary = "no device is open: nothing was sent";
    return failure;
  }
  if (!result.callSucceeded) {
    failure.platformFailure = result.failure;
    failure.exitCode = ExitCodeOfCallFailure(result.failure);
    failure.summary = CallFailureText(result.failure);
  } else if (!result.byteCountSet) {
    failure.exitCode = kExitSanityCheck;
    failure.summary = "the response failed sanity checks: the platform returned no byte count";
  } else if (result.scsiStatus == kStatusCheckCondition) {
    failure.sense = scsi::DecodeSense(result.sense, sizeof result.sense);
    failure.hasSense = failure.sense.valid;
    failure.summary = scsi::StatusName(result.scsiStatus);
    if (failure.hasSense) {
      failure.exitCode = ExitCodeOfSense(failure.sense);
      failure.summary += ", " + scsi::SenseKeyName(failure.sense.key) + ": " +
                         scsi::AscAscqName(failure.sense.asc, failure.sense.ascq);
    } else {
      failure.exitCode = kExitOtherDeviceError;
      failure.summary += ", without valid sense data";
    }
  } else {
    failure.exitCode = ExitCodeOfStatus(result.scsiStatus);
    failure.summary = scsi::StatusName(result.scsiStatus);
  }
  // Done after a failed call too, since the transport copies the sense area in that case as well;
  // an area left at zero yields "".
  failure.senseHex = SenseBytesHex(result.sense, sizeof result.sense);
  return failure;
}
