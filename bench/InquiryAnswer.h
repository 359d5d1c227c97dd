// What the benchmarks' stand-in devices answer INQUIRY with.
#pragma once

#include <cstddef>
#include <cstring>

namespace bench {

// As much as length asks for of 36 bytes of standard data: a removable direct-access
// device, "BENCH", "STAND-IN DEVICE", "1.00".
inline void CopyInquiryAnswer(void* buffer, std::size_t length) {
  static const char kAnswer[] =
      "\x00\x80\x06\x02\x1f\x00\x00\x00"
      "BENCH   STAND-IN DEVICE 1.00";
  constexpr std::size_t kLength = sizeof kAnswer - 1;
  std::memcpy(buffer, kAnswer, length < kLength ? length : kLength);
}

}  // namespace bench
