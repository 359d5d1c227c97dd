// The exit codes of updatefw, in one table that every layer reads: the category of a
// failed SCSI command (scsi/Category.h), the flash engine (a device's result), the
// commands (the process's exit status, --help, JSON names) and the README's test.
// It lives beside the SCSI facts because most of its codes are their categories, and
// this module is the lowest one that all of those readers can depend on.
//
// Where sg3_utils has a code for the same kind of failure it is sg3_utils' code
// (sg_lib.h: the sense categories of sg_err_category_sense, the SCSI statuses as its
// response processing maps them, 15 for a file, 33 for a time-out, 97 to 99), since
// scripts already decode those; ours are 65 to 72.
#pragma once

enum class ExitCode : int {
  Success = 0,
  Usage = 1,                  // sg3_utils: syntax error
  NotReady = 2,               // sense key Not Ready
  MediumOrHardwareError = 3,  // Medium Error, Hardware Error, Blank Check
  IllegalRequest = 5,         // Illegal Request, other than the two below
  UnitAttention = 6,
  DataProtect = 7,
  InvalidOpcode = 9,  // Illegal Request, ASC/ASCQ 20/00
  CopyAborted = 10,
  AbortedCommand = 11,  // Aborted Command, other than ASC 0x10
  Miscompare = 14,
  FileError = 15,
  NoSense = 20,  // CHECK CONDITION with the sense key No Sense
  RecoveredError = 21,
  LbaOutOfRange = 22,        // Illegal Request, ASC/ASCQ 21/00
  ReservationConflict = 24,  // the SCSI statuses other than GOOD and CHECK CONDITION
  ConditionMet = 25,
  Busy = 26,
  TaskSetFull = 27,
  AcaActive = 28,
  TaskAborted = 29,
  Timeout = 33,
  Protection = 40,  // Aborted Command, ASC 0x10 (protection information)
  HexRefused = 65,
  IdentityMismatch = 66,
  TargetRefused = 67,
  NoPermission = 68,
  SomeDevicesFailed = 69,
  Internal = 70,
  Interrupted = 71,       // a signal or Ctrl+C stopped the flash between two commands
  NotBack = 72,           // every command accepted, but the device did not come back in time
  WrongRevision = 73,     // it came back with another revision than --expect-revision
  SentDataDiffers = 74,   // diff: the two files send different blocks (as cmp's 1)
  SanityCheck = 97,       // sg3_utils: malformed response
  OtherSense = 98,        // sense data of another kind, or none that decodes
  OtherDeviceError = 99,  // the call failed, or another status
};

constexpr int ExitNumber(ExitCode code) { return static_cast<int>(code); }

struct ExitCodeInfo {
  ExitCode code;
  const char* name;     // in JSON: "file-error"
  const char* meaning;  // in the last line of text output: "exit 15: <meaning>"
};

inline constexpr ExitCodeInfo kExitCodes[] = {
    {ExitCode::Success, "success", "success"},
    {ExitCode::Usage, "usage", "the command line is wrong (unknown option, missing argument)"},
    {ExitCode::NotReady, "not-ready", "the device is not ready"},
    {ExitCode::MediumOrHardwareError, "medium-or-hardware-error",
     "the device reports a medium or hardware error, or a blank check"},
    {ExitCode::IllegalRequest, "illegal-request",
     "the device refuses the command as an illegal request"},
    {ExitCode::UnitAttention, "unit-attention",
     "the device reports a unit attention (reset, power on, medium changed)"},
    {ExitCode::DataProtect, "data-protect", "the device is write protected"},
    {ExitCode::InvalidOpcode, "invalid-opcode",
     "the device does not know the command (illegal request, invalid command operation code)"},
    {ExitCode::CopyAborted, "copy-aborted", "the device reports a copy aborted"},
    {ExitCode::AbortedCommand, "aborted-command", "the device aborted the command"},
    {ExitCode::Miscompare, "miscompare", "the device reports a miscompare"},
    {ExitCode::FileError, "file-error",
     "the file cannot be opened or read, OUT cannot be written, or a log cannot be written"},
    {ExitCode::NoSense, "no-sense",
     "the device reports CHECK CONDITION with the sense key No Sense"},
    {ExitCode::RecoveredError, "recovered-error", "the device reports a recovered error"},
    {ExitCode::LbaOutOfRange, "lba-out-of-range",
     "the device refuses a logical block address out of range"},
    {ExitCode::ReservationConflict, "reservation-conflict",
     "the device is reserved by another initiator"},
    {ExitCode::ConditionMet, "condition-met", "the device answers CONDITION MET instead of GOOD"},
    {ExitCode::Busy, "busy", "the device is busy"},
    {ExitCode::TaskSetFull, "task-set-full", "the device's task set is full"},
    {ExitCode::AcaActive, "aca-active",
     "the device has an auto contingent allegiance active (ACA ACTIVE)"},
    {ExitCode::TaskAborted, "task-aborted", "the device aborted the command (TASK ABORTED)"},
    {ExitCode::Timeout, "timeout", "the command timed out"},
    {ExitCode::Protection, "protection",
     "the device aborted the command for a protection information error"},
    {ExitCode::HexRefused, "hex-refused", "the HEX file is refused"},
    {ExitCode::IdentityMismatch, "identity-mismatch",
     "the device's identity does not match --expect"},
    {ExitCode::TargetRefused, "target-refused",
     "the target is refused (no such drive, a kind of device or a mounted one not allowed, nothing "
     "to flash)"},
    {ExitCode::NoPermission, "no-permission",
     "no permission to open the device or to send the command"},
    {ExitCode::SomeDevicesFailed, "some-devices-failed",
     "some devices were not flashed (each device's code is in its result)"},
    {ExitCode::Internal, "internal-error", "internal error: a result failed its own check"},
    {ExitCode::Interrupted, "interrupted",
     "interrupted: the commands in flight were finished and nothing more was sent (each device's "
     "result says how far it got)"},
    {ExitCode::NotBack, "not-back",
     "the download was accepted but the device did not come back in time (unplug and replug it, "
     "then run updatefw list)"},
    {ExitCode::WrongRevision, "wrong-revision",
     "the download was accepted but the device came back with another revision than "
     "--expect-revision"},
    {ExitCode::SentDataDiffers, "sent-data-differs",
     "the two files send different data (diff: a download block differs)"},
    {ExitCode::SanityCheck, "sanity-check",
     "the response failed sanity checks (no byte count returned)"},
    {ExitCode::OtherSense, "other-sense",
     "the device reports CHECK CONDITION with another sense key, or with no sense data that "
     "decodes"},
    {ExitCode::OtherDeviceError, "other-device-error",
     "other device error (the call failed, or another SCSI status)"},
};
