// SCSI status, sense key and ASC/ASCQ names (SAM and SPC, as sg3_utils spells them).

#include "scsi/Sense.h"

#include <algorithm>
#include <iterator>

#include "scsi/Scsi.h"
#include "text/NumberText.h"

namespace scsi {

namespace {

struct AscAscqEntry {
  uint8_t asc;
  uint8_t ascq;
  const char* name;
};

// The additional sense codes a firmware download can meet: the device is not ready
// or not there, refuses the command or its data, cannot write, was reset or changed
// its microcode, or its link failed. In ascending order of ASC, then ASCQ.
constexpr AscAscqEntry kAscAscqNames[] = {
    {0x00, 0x00, "No additional sense information"},
    {0x00, 0x06, "I/O process terminated"},
    {0x00, 0x16, "operation in progress"},
    {0x00, 0x17, "Cleaning requested"},
    {0x00, 0x1F, "Logical unit transitioning to another power condition"},
    {0x00, 0x22, "Deferred microcode is pending"},
    {0x04, 0x00, "Logical unit not ready, cause not reportable"},
    {0x04, 0x01, "Logical unit is in process of becoming ready"},
    {0x04, 0x02, "Logical unit not ready, initializing command required"},
    {0x04, 0x03, "Logical unit not ready, manual intervention required"},
    {0x04, 0x04, "Logical unit not ready, format in progress"},
    {0x04, 0x05, "Logical unit not ready, rebuild in progress"},
    {0x04, 0x06, "Logical unit not ready, recalculation in progress"},
    {0x04, 0x07, "Logical unit not ready, operation in progress"},
    {0x04, 0x08, "Logical unit not ready, long write in progress"},
    {0x04, 0x09, "Logical unit not ready, self-test in progress"},
    {0x04, 0x0A, "Logical unit not accessible, asymmetric access state transition"},
    {0x04, 0x0B, "Logical unit not accessible, target port in standby state"},
    {0x04, 0x0C, "Logical unit not accessible, target port in unavailable state"},
    {0x04, 0x0D, "Logical unit not ready, structure check required"},
    {0x04, 0x0E, "Logical unit not ready, security session in progress"},
    {0x04, 0x10, "Logical unit not ready, auxiliary memory not accessible"},
    {0x04, 0x11, "Logical unit not ready, notify (enable spinup) required"},
    {0x04, 0x12, "Logical unit not ready, offline"},
    {0x04, 0x13, "Logical unit not ready, SA creation in progress"},
    {0x04, 0x14, "Logical unit not ready, space allocation in progress"},
    {0x04, 0x15, "Logical unit not ready, robotics disabled"},
    {0x04, 0x16, "Logical unit not ready, configuration required"},
    {0x04, 0x17, "Logical unit not ready, calibration required"},
    {0x04, 0x18, "Logical unit not ready, a door is open"},
    {0x04, 0x19, "Logical unit not ready, operating in sequential mode"},
    {0x04, 0x1A, "Logical unit not ready, start stop unit command in progress"},
    {0x04, 0x1B, "Logical unit not ready, sanitize in progress"},
    {0x04, 0x1C, "Logical unit not ready, additional power use not yet granted"},
    {0x04, 0x1D, "Logical unit not ready, configuration in progress"},
    {0x04, 0x1E, "Logical unit not ready, microcode activation required"},
    {0x04, 0x1F, "Logical unit not ready, microcode download required"},
    {0x04, 0x20, "Logical unit not ready, logical unit reset required"},
    {0x04, 0x21, "Logical unit not ready, hard reset required"},
    {0x04, 0x22, "Logical unit not ready, power cycle required"},
    {0x05, 0x00, "Logical unit does not respond to selection"},
    {0x08, 0x00, "Logical unit communication failure"},
    {0x08, 0x01, "Logical unit communication time-out"},
    {0x08, 0x02, "Logical unit communication parity error"},
    {0x08, 0x03, "Logical unit communication CRC error (Ultra-DMA/32)"},
    {0x0C, 0x00, "Write error"},
    {0x0C, 0x01, "Write error - recovered with auto reallocation"},
    {0x0C, 0x02, "Write error - auto reallocation failed"},
    {0x0C, 0x03, "Write error - recommend reassignment"},
    {0x0C, 0x07, "Write error - recovery needed"},
    {0x0C, 0x08, "Write error - recovery failed"},
    {0x0C, 0x09, "Write error - loss of streaming"},
    {0x0C, 0x0A, "Write error - padding blocks added"},
    {0x0C, 0x0B, "Auxiliary memory write error"},
    {0x0C, 0x0C, "Write error - unexpected unsolicited data"},
    {0x0C, 0x0D, "Write error - not enough unsolicited data"},
    {0x0C, 0x0E, "Multiple write errors"},
    {0x0C, 0x0F, "Defects in error window"},
    {0x0C, 0x10, "Incomplete multiple atomic write operations"},
    {0x0C, 0x11, "Write error - recovery scan needed"},
    {0x0C, 0x12, "Write error - insufficient zone resources"},
    {0x11, 0x00, "Unrecovered read error"},
    {0x1A, 0x00, "Parameter list length error"},
    {0x20, 0x00, "Invalid command operation code"},
    {0x20, 0x01, "Access denied - initiator pending-enrolled"},
    {0x20, 0x02, "Access denied - no access rights"},
    {0x20, 0x04, "Illegal command while in write capable state"},
    {0x21, 0x00, "Logical block address out of range"},
    {0x24, 0x00, "Invalid field in cdb"},
    {0x24, 0x01, "CDB decryption error"},
    {0x24, 0x08, "Invalid xcdb"},
    {0x25, 0x00, "Logical unit not supported"},
    {0x26, 0x00, "Invalid field in parameter list"},
    {0x26, 0x01, "Parameter not supported"},
    {0x26, 0x02, "Parameter value invalid"},
    {0x26, 0x03, "Threshold parameters not supported"},
    {0x26, 0x04, "Invalid release of persistent reservation"},
    {0x26, 0x05, "Data decryption error"},
    {0x26, 0x0B, "Inline data length exceeded"},
    {0x26, 0x0F, "Invalid data-out buffer integrity check value"},
    {0x27, 0x00, "Write protected"},
    {0x27, 0x01, "Hardware write protected"},
    {0x27, 0x02, "Logical unit software write protected"},
    {0x27, 0x03, "Associated write protect"},
    {0x27, 0x04, "Persistent write protect"},
    {0x27, 0x05, "Permanent write protect"},
    {0x27, 0x06, "Conditional write protect"},
    {0x28, 0x00, "Not ready to ready change, medium may have changed"},
    {0x29, 0x00, "Power on, reset, or bus device reset occurred"},
    {0x29, 0x01, "Power on occurred"},
    {0x29, 0x02, "SCSI bus reset occurred"},
    {0x29, 0x03, "Bus device reset function occurred"},
    {0x29, 0x04, "Device internal reset"},
    {0x29, 0x05, "Transceiver mode changed to single-ended"},
    {0x29, 0x06, "Transceiver mode changed to lvd"},
    {0x29, 0x07, "I_T nexus loss occurred"},
    {0x2A, 0x00, "Parameters changed"},
    {0x2A, 0x01, "Mode parameters changed"},
    {0x2C, 0x00, "Command sequence error"},
    {0x2C, 0x07, "Previous busy status"},
    {0x2C, 0x08, "Previous task set full status"},
    {0x2C, 0x09, "Previous reservation conflict status"},
    {0x2E, 0x00, "Insufficient time for operation"},
    {0x2E, 0x01, "Command timeout before processing"},
    {0x2E, 0x02, "Command timeout during processing"},
    {0x2F, 0x00, "Commands cleared by another initiator"},
    {0x3A, 0x00, "Medium not present"},
    {0x3A, 0x01, "Medium not present - tray closed"},
    {0x3A, 0x02, "Medium not present - tray open"},
    {0x3A, 0x03, "Medium not present - loadable"},
    {0x3A, 0x04, "Medium not present - medium auxiliary memory accessible"},
    {0x3E, 0x00, "Logical unit has not self-configured yet"},
    {0x3E, 0x01, "Logical unit failure"},
    {0x3E, 0x02, "Timeout on logical unit"},
    {0x3E, 0x03, "Logical unit failed self-test"},
    {0x3E, 0x04, "Logical unit unable to update self-test log"},
    {0x3F, 0x00, "Target operating conditions have changed"},
    {0x3F, 0x01, "Microcode has been changed"},
    {0x3F, 0x02, "Changed operating definition"},
    {0x3F, 0x03, "Inquiry data has changed"},
    {0x3F, 0x04, "Component device attached"},
    {0x3F, 0x05, "Device identifier changed"},
    {0x3F, 0x0E, "Reported luns data has changed"},
    {0x3F, 0x0F, "Echo buffer overwritten"},
    {0x3F, 0x10, "Medium loadable"},
    {0x3F, 0x16, "Microcode has been changed without reset"},
    {0x44, 0x00, "Internal target failure"},
    {0x45, 0x00, "Select or reselect failure"},
    {0x47, 0x00, "SCSI parity error"},
    {0x4B, 0x00, "Data phase error"},
    {0x4B, 0x07, "Connection lost"},
    {0x4C, 0x00, "Logical unit failed self-configuration"},
    {0x4E, 0x00, "Overlapped commands attempted"},
    {0x55, 0x00, "System resource failure"},
    {0x55, 0x01, "System buffer full"},
    {0x55, 0x03, "Insufficient resources"},
    {0x55, 0x0B, "Insufficient power for operation"},
    {0x5D, 0x00, "Failure prediction threshold exceeded"},
    {0x5D, 0xFF, "Failure prediction threshold exceeded (false)"},
    {0x65, 0x00, "Voltage fault"},
};

constexpr bool InAscendingOrder() {
  for (std::size_t i = 1; i < std::size(kAscAscqNames); ++i) {
    const AscAscqEntry& a = kAscAscqNames[i - 1];
    const AscAscqEntry& b = kAscAscqNames[i];
    if (a.asc > b.asc || (a.asc == b.asc && a.ascq >= b.ascq)) return false;
  }
  return true;
}
static_assert(InAscendingOrder(), "the lookup searches the ASC/ASCQ table by halves");

// Index 9 is sg3_utils' own spelling: the key's number is part of its name.
constexpr const char* kSenseKeyNames[16] = {
    "No Sense",       "Recovered Error",    "Not Ready",      "Medium Error",
    "Hardware Error", "Illegal Request",    "Unit Attention", "Data Protect",
    "Blank Check",    "Vendor specific(9)", "Copy Aborted",   "Aborted Command",
    "Equal",          "Volume Overflow",    "Miscompare",     "Completed",
};

const AscAscqEntry* Find(uint8_t asc, uint8_t ascq) {
  const auto before = [](const AscAscqEntry& entry, unsigned code) {
    return (unsigned{entry.asc} << 8 | entry.ascq) < code;
  };
  const unsigned code = unsigned{asc} << 8 | ascq;
  const AscAscqEntry* found =
      std::lower_bound(std::begin(kAscAscqNames), std::end(kAscAscqNames), code, before);
  return found != std::end(kAscAscqNames) && found->asc == asc && found->ascq == ascq ? found
                                                                                      : nullptr;
}

// "0x2a": sg3_utils writes the numbers of a code it has no name for in lower case.
std::string LowerHex(uint8_t value) { return HexNumber(value, 2, HexCase::Lower); }

}  // namespace

SenseInfo DecodeSense(const uint8_t* sense, std::size_t length) {
  SenseInfo info;
  if (sense == nullptr || length == 0) return info;
  const uint8_t responseCode = sense[0] & kResponseCodeMask;
  std::size_t keyAt = 0, ascAt = 0;
  if (IsFixedFormat(responseCode)) {
    // Byte 7 counts the bytes after it: a device that sends fewer has no ASC/ASCQ.
    if (length > kFixedAdditionalLengthAt)
      length = std::min<std::size_t>(
          length, std::size_t{sense[kFixedAdditionalLengthAt]} + kSenseHeaderLength);
    keyAt = kFixedKeyAt;
    ascAt = kFixedAscAt;
  } else if (IsDescriptorFormat(responseCode)) {
    // The key is byte 1, but as in sg3_utils two bytes are too few to be sense data.
    if (length < 3) return info;
    keyAt = kDescriptorKeyAt;
    ascAt = kDescriptorAscAt;
  } else {
    return info;
  }
  if (length <= keyAt) return info;
  info.valid = true;
  info.responseCode = responseCode;
  info.key = sense[keyAt] & kSenseKeyMask;
  if (length > ascAt) info.asc = sense[ascAt];
  if (length > ascAt + 1) info.ascq = sense[ascAt + 1];
  return info;
}

std::string StatusName(uint8_t status) {
  switch (status) {
    case kStatusGood: return "GOOD";
    case kStatusCheckCondition: return "CHECK CONDITION";
    case kStatusConditionMet: return "CONDITION MET";
    case kStatusBusy: return "BUSY";
    case kStatusReservationConflict: return "RESERVATION CONFLICT";
    case kStatusTaskSetFull: return "TASK SET FULL";
    case kStatusAcaActive: return "ACA ACTIVE";
    case kStatusTaskAborted: return "TASK ABORTED";
    default: return "status " + LowerHex(status);
  }
}

std::string SenseKeyName(uint8_t key) {
  if (key < std::size(kSenseKeyNames)) return kSenseKeyNames[key];
  return "sense key " + LowerHex(key);
}

std::string AscAscqName(uint8_t asc, uint8_t ascq) {
  const AscAscqEntry* entry = Find(asc, ascq);
  return entry != nullptr ? entry->name : "ASC " + LowerHex(asc) + ", ASCQ " + LowerHex(ascq);
}

bool IsKnownAscAscq(uint8_t asc, uint8_t ascq) { return Find(asc, ascq) != nullptr; }

std::string SenseBytesHex(const uint8_t* sense, std::size_t areaLength) {
  std::size_t length = 0;
  const uint8_t code = sense[0] & kResponseCodeMask;
  if (IsFixedFormat(code) || IsDescriptorFormat(code)) {
    length = kSenseHeaderLength + std::size_t{sense[kFixedAdditionalLengthAt]};
    if (length > areaLength) length = areaLength;
  }
  return HexBytes(sense, length, " ", HexCase::Lower);
}

}  // namespace scsi
