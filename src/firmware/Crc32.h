// CRC-32 (the IEEE 802.3 / zip polynomial, reflected, initial value and final XOR
// 0xFFFFFFFF): the short fingerprint of a download block in a plan and of the data
// a recorded request carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

uint32_t Crc32(const uint8_t* data, std::size_t size);

inline uint32_t Crc32(const std::vector<uint8_t>& data) { return Crc32(data.data(), data.size()); }
