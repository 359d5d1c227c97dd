#include "scsi/Category.h"

#include "scsi/Scsi.h"

namespace scsi {

ExitCode ExitCodeOfSense(const SenseInfo& sense) {
  if (!sense.valid) return ExitCode::OtherSense;
  switch (sense.key) {
    case kKeyNoSense: return ExitCode::NoSense;
    case kKeyRecoveredError: return ExitCode::RecoveredError;
    case kKeyNotReady: return ExitCode::NotReady;
    case kKeyMediumError:
    case kKeyHardwareError:
    case kKeyBlankCheck:
      return ExitCode::MediumOrHardwareError;  // Blank Check with them, as sg3_utils has it
    case kKeyIllegalRequest:
      if (sense.asc == 0x20 && sense.ascq == 0x00) return ExitCode::InvalidOpcode;
      if (sense.asc == 0x21 && sense.ascq == 0x00) return ExitCode::LbaOutOfRange;
      return ExitCode::IllegalRequest;  // 20/01 and 20/02 are access denied, not an unknown command
    case kKeyUnitAttention: return ExitCode::UnitAttention;
    case kKeyDataProtect: return ExitCode::DataProtect;
    case kKeyCopyAborted: return ExitCode::CopyAborted;
    case kKeyAbortedCommand:
      return sense.asc == 0x10 ? ExitCode::Protection : ExitCode::AbortedCommand;
    case kKeyMiscompare: return ExitCode::Miscompare;
    default: return ExitCode::OtherSense;  // Vendor Specific, Equal, Volume Overflow, Completed
  }
}

ExitCode ExitCodeOfStatus(uint8_t status) {
  switch (status) {
    case kStatusConditionMet: return ExitCode::ConditionMet;
    case kStatusBusy: return ExitCode::Busy;
    case kStatusReservationConflict: return ExitCode::ReservationConflict;
    case kStatusTaskSetFull: return ExitCode::TaskSetFull;
    case kStatusAcaActive: return ExitCode::AcaActive;
    case kStatusTaskAborted: return ExitCode::TaskAborted;
    default: return ExitCode::OtherDeviceError;
  }
}

}  // namespace scsi
