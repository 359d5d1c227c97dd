// CRC-32 (the IEEE 802.3 / zip polynomial) of the data a request carries, so that a
// recorded request renders as one short line.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

uint32_t Crc32(const std::vector<uint8_t>& data);

}  // namespace sim
