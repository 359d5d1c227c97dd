#include "firmware/ScsiSense.h"

#include <cstdio>

namespace scsi {

SenseInfo DecodeSense(const uint8_t* sense, std::size_t length) {
  SenseInfo info;
  if (length < 1) return info;
  info.responseCode = sense[0] & 0x7F;
  if ((info.responseCode == 0x70 || info.responseCode == 0x71) && length >= 14) {
    info.valid = true;
    info.key = sense[2] & 0x0F;
    info.asc = sense[12];
    info.ascq = sense[13];
  } else if ((info.responseCode == 0x72 || info.responseCode == 0x73) && length >= 4) {
    info.valid = true;
    info.key = sense[1] & 0x0F;
    info.asc = sense[2];
    info.ascq = sense[3];
  }
  return info;
}

std::string StatusName(uint8_t status) {
  switch (status) {
    case 0x00: return "GOOD";
    case 0x02: return "CHECK CONDITION";
    case 0x08: return "BUSY";
    case 0x18: return "RESERVATION CONFLICT";
    case 0x28: return "TASK SET FULL";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "status 0x%02x", status);
      return text;
    }
  }
}

std::string SenseKeyName(uint8_t key) {
  static const char* const kNames[16] = {
      "No Sense",        "Recovered Error", "Not Ready",       "Medium Error",
      "Hardware Error",  "Illegal Request", "Unit Attention",  "Data Protect",
      "Blank Check",     "Vendor specific", "Copy Aborted",    "Aborted Command",
      "Equal",           "Volume Overflow", "Miscompare",      "Completed"};
  return kNames[key & 0x0F];
}

std::string AscAscqName(uint8_t asc, uint8_t ascq) {
  char text[40];
  std::snprintf(text, sizeof text, "ASC 0x%02x, ASCQ 0x%02x", asc, ascq);
  return text;
}

bool IsKnownAscAscq(uint8_t, uint8_t) { return false; }

}  // namespace scsi
