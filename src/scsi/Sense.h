// What a device's answer means: the sense data decoded, and the status, sense key
// and additional sense code names in the words that sg3_utils and the T10 tables
// use. One table of our own, for every build; no platform code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scsi {

// The fields of a sense buffer that say what went wrong.
struct SenseInfo {
  bool valid = false;        // the response code is one of 0x70-0x73 and the key is present
  uint8_t responseCode = 0;  // 0x70 / 0x71 fixed (current / deferred), 0x72 / 0x73 descriptor
  uint8_t key = 0;           // sense key, 0x0 to 0xF
  uint8_t asc = 0;           // additional sense code (0 when the sense ends before it)
  uint8_t ascq = 0;          // its qualifier (likewise)
};

// Reads the response code, key, ASC and ASCQ of length bytes of sense data, in the
// fixed (0x70 / 0x71) or descriptor (0x72 / 0x73) format. The fixed format's
// additional length limits what is read. Any other response code, too few bytes for
// the key (fewer than 3 in either format), or a null buffer: valid is false and the
// rest zero.
SenseInfo DecodeSense(const uint8_t* sense, std::size_t length);

// "GOOD", "CHECK CONDITION", "CONDITION MET", "BUSY", "RESERVATION CONFLICT",
// "TASK SET FULL", "ACA ACTIVE", "TASK ABORTED"; any other value "status 0x%02x".
std::string StatusName(uint8_t status);

// "No Sense", "Recovered Error", "Not Ready", "Medium Error", "Hardware Error",
// "Illegal Request", "Unit Attention", "Data Protect", ... for key 0x0 to 0xF;
// a value above 0xF (no key) "sense key 0x%02x".
std::string SenseKeyName(uint8_t key);

// The standard name of an ASC/ASCQ pair ("Invalid field in cdb", "Medium not
// present"), or "ASC 0x%02x, ASCQ 0x%02x" for a pair the table does not know.
std::string AscAscqName(uint8_t asc, uint8_t ascq);

// Whether the table has a name for the pair.
bool IsKnownAscAscq(uint8_t asc, uint8_t ascq);

// The sense data in an area of areaLength bytes as lower-case hex, "70 00 05 ...": the
// 8 bytes of the header and the additional length that follows them, in the fixed or
// the descriptor format, at most the area; "" for any other response code.
std::string SenseBytesHex(const uint8_t* sense, std::size_t areaLength);

}  // namespace scsi
