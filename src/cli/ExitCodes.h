// The exit codes of updatefw: one per class of failure. Where sg3_utils has the same
// class, the code is sg3_utils' (scripts already decode those); ours are above 64.
#pragma once

#include <string>
#include <vector>

#include "flash/CommandFailure.h"
#include "flash/FlashSession.h"

namespace cli {

// The device conditions are the flash engine's codes (flash/CommandFailure.h).
enum class ExitCode : int {
  Success = 0,
  Usage = 1,       // sg3_utils: syntax error
  NotReady = kExitNotReady,
  MediumOrHardwareError = kExitMediumOrHardwareError,
  IllegalRequest = kExitIllegalRequest,
  UnitAttention = kExitUnitAttention,
  DataProtect = kExitDataProtect,
  InvalidOpcode = kExitInvalidOpcode,
  AbortedCommand = kExitAbortedCommand,
  FileError = 15,  // sg3_utils: file error
  ReservationConflict = kExitReservationConflict,
  Busy = kExitBusy,
  TaskSetFull = kExitTaskSetFull,
  Timeout = kExitTimeout,
  HexRefused = 65,
  IdentityMismatch = kExitIdentityMismatch,
  TargetRefused = kExitTargetRefused,
  NoPermission = kExitNoPermission,
  SomeDevicesFailed = 69,
  Internal = 70,
  SanityCheck = kExitSanityCheck,
  OtherDeviceError = kExitOtherDeviceError,
};

struct ExitCodeInfo {
  ExitCode code;
  const char* name;     // in JSON: "file-error"
  const char* meaning;  // in the last line of text output: "exit 15: <meaning>"
};

inline constexpr ExitCodeInfo kExitCodes[] = {
    {ExitCode::Success, "success", "success"},
    {ExitCode::Usage, "usage", "the command line is wrong (unknown option, missing argument)"},
    {ExitCode::NotReady, "not-ready", "the device is not ready"},
    {ExitCode::MediumOrHardwareError, "medium-or-hardware-error", "the device reports a medium or hardware error"},
    {ExitCode::IllegalRequest, "illegal-request", "the device refuses the command as an illegal request"},
    {ExitCode::UnitAttention, "unit-attention", "the device reports a unit attention (reset, power on, medium changed)"},
    {ExitCode::DataProtect, "data-protect", "the device is write protected"},
    {ExitCode::InvalidOpcode, "invalid-opcode", "the device does not know the command (illegal request, invalid operation code)"},
    {ExitCode::AbortedCommand, "aborted-command", "the device aborted the command"},
    {ExitCode::FileError, "file-error", "the file cannot be opened or read, or OUT cannot be written"},
    {ExitCode::ReservationConflict, "reservation-conflict", "the device is reserved by another initiator"},
    {ExitCode::Busy, "busy", "the device is busy"},
    {ExitCode::TaskSetFull, "task-set-full", "the device's task set is full"},
    {ExitCode::Timeout, "timeout", "the command timed out"},
    {ExitCode::HexRefused, "hex-refused", "the HEX file is refused"},
    {ExitCode::IdentityMismatch, "identity-mismatch", "the device's identity does not match --expect"},
    {ExitCode::TargetRefused, "target-refused", "the target is refused (no such drive, a fixed disk or a mounted one not allowed, nothing to flash)"},
    {ExitCode::NoPermission, "no-permission", "no permission to open the device or to send the command"},
    {ExitCode::SomeDevicesFailed, "some-devices-failed", "some devices were not flashed (each device's code is in its result)"},
    {ExitCode::Internal, "internal-error", "internal error: a result failed its own check"},
    {ExitCode::SanityCheck, "sanity-check", "the response failed sanity checks (no byte count returned)"},
    {ExitCode::OtherDeviceError, "other-device-error", "other device error (the call failed; another status or sense key)"},
};

const ExitCodeInfo& InfoOf(ExitCode code);

// "exit 65: the HEX file is refused"
std::string ExitLine(ExitCode code);

// The table for --help: one line per code, or per code of only when given.
std::string ExitCodeHelp(const std::vector<ExitCode>& only = {});

}  // namespace cli
