// SCSI status, sense key and additional sense code names (placeholder until the table lands).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scsi {

struct SenseInfo {
  bool valid = false;
  uint8_t responseCode = 0;
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
};

SenseInfo DecodeSense(const uint8_t* sense, std::size_t length);
std::string StatusName(uint8_t status);
std::string SenseKeyName(uint8_t key);
std::string AscAscqName(uint8_t asc, uint8_t ascq);
bool IsKnownAscAscq(uint8_t asc, uint8_t ascq);

}  // namespace scsi
