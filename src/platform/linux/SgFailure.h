// What a failed open, close or SG_IO request says, in the terms of platform::CallFailure.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

namespace linuxsg {

// A call that failed with errno error: code, name ("EPERM", "" when not one we name),
// strerror text and kind (TimedOut for ETIMEDOUT; NoPermission for EACCES and EPERM;
// NoDevice for ENOENT, ENXIO and ENODEV; Other otherwise).
platform::CallFailure FailureOfErrno(int error);

// True when the SG_IO answer carries a host error (any host_status but DID_OK) or a
// driver error (driver_status & 0x07: DRIVER_SENSE and the suggestion bits alone are
// no error).
bool IsAdapterError(uint16_t hostStatus, uint16_t driverStatus);

// A request that came back with a host or driver error: code 0, adapterStatus the
// nonzero statuses by name ("DID_NO_CONNECT", "DID_ERROR, DRIVER_SENSE",
// "DRIVER_ERROR|SUGGEST_ABORT"; unknown values in hex), text their meaning, kind
// TimedOut for DID_TIME_OUT or DRIVER_TIMEOUT, NoDevice for DID_NO_CONNECT, Other
// otherwise.
platform::CallFailure FailureOfAdapter(uint16_t hostStatus, uint16_t driverStatus);

}  // namespace linuxsg
