// The category of a failed SCSI command: which exit code of the one table
// (scsi/ExitCodeTable.h) a device's answer stands for, as sg3_utils classifies it.
#pragma once

#include <cstdint>

#include "scsi/ExitCodeTable.h"
#include "scsi/Sense.h"

namespace scsi {

// The exit code of CHECK CONDITION with this sense data (invalid: none that decodes),
// as sg3_utils' sg_err_category_sense gives it.
ExitCode ExitCodeOfSense(const SenseInfo& sense);

// The exit code of a SCSI status other than GOOD and CHECK CONDITION, as sg3_utils'
// response processing maps it (sg_lib.h's status categories; 99 for any other).
ExitCode ExitCodeOfStatus(uint8_t status);

}  // namespace scsi
