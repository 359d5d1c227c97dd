#include "flash/CommandFailure.h"

#include <cstdio>

namespace {

constexpr uint8_t kStatusCheckCondition = 0x02;

ExitCode ExitCodeOfCallFailure(const platform::CallFailure& failure) {
  switch (failure.kind) {
    case platform::FailureKind::TimedOut: return ExitCode::Timeout;
    case platform::FailureKind::NoPermission: return ExitCode::NoPermission;
    default: return ExitCode::OtherDeviceError;
  }
}

std::string CallFailureText(const platform::CallFailure& failure) {
  std::string text = "the call failed: ";
  text += failure.codeName.empty() ? "error" : failure.codeName;
  text += " (" + std::to_string(failure.code) + ")";
  if (!failure.text.empty()) text += " " + failure.text;
  if (!failure.adapterStatus.empty()) text += "; adapter: " + failure.adapterStatus;
  return text;
}

}  // namespace

ExitCode ExitCodeOfSense(const scsi::SenseInfo& sense) {
  if (!sense.valid) return ExitCode::OtherSense;
  switch (sense.key) {
    case 0x0: return ExitCode::NoSense;
    case 0x1: return ExitCode::RecoveredError;
    case 0x2: return ExitCode::NotReady;
    case 0x3:
    case 0x4:
    case 0x8: return ExitCode::MediumOrHardwareError;  // Blank Check with them, as sg3_utils has it
    case 0x5:
      if (sense.asc == 0x20 && sense.ascq == 0x00) return ExitCode::InvalidOpcode;
      if (sense.asc == 0x21 && sense.ascq == 0x00) return ExitCode::LbaOutOfRange;
      return ExitCode::IllegalRequest;  // 20/01 and 20/02 are access denied, not an unknown command
    case 0x6: return ExitCode::UnitAttention;
    case 0x7: return ExitCode::DataProtect;
    case 0xA: return ExitCode::CopyAborted;
    case 0xB: return sense.asc == 0x10 ? ExitCode::Protection : ExitCode::AbortedCommand;
    case 0xE: return ExitCode::Miscompare;
    default: return ExitCode::OtherSense;  // Vendor Specific, Equal, Volume Overflow, Completed
  }
}

ExitCode ExitCodeOfStatus(uint8_t status) {
  switch (status) {
    case 0x04: return ExitCode::ConditionMet;
    case 0x08: return ExitCode::Busy;
    case 0x18: return ExitCode::ReservationConflict;
    case 0x28: return ExitCode::TaskSetFull;
    case 0x30: return ExitCode::AcaActive;
    case 0x40: return ExitCode::TaskAborted;
    default: return ExitCode::OtherDeviceError;
  }
}

std::string SenseBytesHex(const uint8_t* sense, std::size_t areaLength) {
  std::size_t length = 0;
  const uint8_t code = sense[0] & 0x7F;
  if (code == 0x70 || code == 0x71 || code == 0x72 || code == 0x73) {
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
    failure.exitCode = ExitNumber(ExitCodeOfCallFailure(result.failure));
    failure.summary = CallFailureText(result.failure);
  } else if (!result.byteCountSet) {
    failure.exitCode = ExitNumber(ExitCode::SanityCheck);
    failure.summary = "the response failed sanity checks: the platform returned no byte count";
  } else if (result.scsiStatus == kStatusCheckCondition) {
    failure.deviceAnswered = true;
    failure.sense = scsi::DecodeSense(result.sense, sizeof result.sense);
    failure.hasSense = failure.sense.valid;
    failure.summary = scsi::StatusName(result.scsiStatus);
    failure.exitCode = ExitNumber(ExitCodeOfSense(failure.sense));
    if (failure.hasSense) {
      failure.summary += ", " + scsi::SenseKeyName(failure.sense.key) + ": " +
                         scsi::AscAscqName(failure.sense.asc, failure.sense.ascq);
    } else {
      failure.summary += ", without valid sense data";
    }
  } else {
    failure.deviceAnswered = true;
    failure.exitCode = ExitNumber(ExitCodeOfStatus(result.scsiStatus));
    failure.summary = scsi::StatusName(result.scsiStatus);
  }
  failure.senseHex = SenseBytesHex(result.sense, sizeof result.sense);
  return failure;
}
