#include "firmware/Crc32.h"

#include <array>

namespace {

// The CRC of every byte value, so that a byte costs one lookup instead of eight shifts.
constexpr std::array<uint32_t, 256> kByteCrc = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t value = 0; value < 256; ++value) {
    uint32_t crc = value;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    table[value] = crc;
  }
  return table;
}();

}  // namespace

uint32_t Crc32(const uint8_t* data, std::size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kByteCrc[(crc ^ data[i]) & 0xFFu];
  return ~crc;
}
