#include "flash/CommandFailure.h"

#include "scsi/Category.h"
#include "scsi/Scsi.h"

namespace {

ExitCode ExitCodeOfCallFailure(const platform::CallFailure& failure) {
  switch (failure.kind) {
    case platform::FailureKind::TimedOut: return ExitCode::Timeout;
    case platform::FailureKind::NoPermission: return ExitCode::NoPermission;
    default: return ExitCode::OtherDeviceError;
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
  } else if (result.scsiStatus == scsi::kStatusCheckCondition) {
    failure.deviceAnswered = true;
    failure.sense = scsi::DecodeSense(result.sense, sizeof result.sense);
    failure.hasSense = failure.sense.valid;
    failure.summary = scsi::StatusName(result.scsiStatus);
    failure.exitCode = ExitNumber(scsi::ExitCodeOfSense(failure.sense));
    if (failure.hasSense) {
      failure.summary += ", " + scsi::SenseKeyName(failure.sense.key) + ": " +
                         scsi::AscAscqName(failure.sense.asc, failure.sense.ascq);
    } else {
      failure.summary += ", without valid sense data";
    }
  } else {
    failure.deviceAnswered = true;
    failure.exitCode = ExitNumber(scsi::ExitCodeOfStatus(result.scsiStatus));
    failure.summary = scsi::StatusName(result.scsiStatus);
  }
  failure.senseHex = scsi::SenseBytesHex(result.sense, sizeof result.sense);
  return failure;
}
