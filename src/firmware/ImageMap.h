// A bank image of our own beside FwImage, which also knows which bytes a file set:
// the reading of a HEX file that explains it (HexAnalysis) and the strict reading
// that converts it (HexConvert) fill one each, and never touch FwImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/uCmd.h"

class ImageMap {
 public:
  ImageMap();  // kImageSize bytes, all 0x00 and none set

  // What storing changed: bytes that were set already and now got another value.
  struct Overwrites {
    std::size_t count = 0;
    uint32_t first = 0;  // image offset of the first of them
    uint8_t before = 0;  // its value before and after
    uint8_t after = 0;
  };

  // Stores count bytes at offset and marks them set. offset + count must not pass
  // kImageSize.
  Overwrites Store(uint32_t offset, const uint8_t* data, std::size_t count);

  bool IsSet(uint32_t offset) const { return (set_[offset / 64] >> (offset % 64) & 1u) != 0; }
  // Bytes set at offsets begin .. end - 1; both multiples of 64.
  std::size_t CountSet(uint32_t begin, uint32_t end) const;
  // The first offset from `from` on, before `end`, that is set (NextSet) or not set
  // (NextUnset); `end` when there is none.
  uint32_t NextSet(uint32_t from, uint32_t end) const { return Next(from, end, 0); }
  uint32_t NextUnset(uint32_t from, uint32_t end) const { return Next(from, end, ~uint64_t{0}); }
  const uint8_t* Bytes() const { return bytes_.data(); }

 private:
  bool AnySet(uint32_t offset, std::size_t count) const;
  void MarkSet(uint32_t offset, std::size_t count);
  uint32_t Next(uint32_t from, uint32_t end, uint64_t flip) const;

  std::vector<uint8_t> bytes_;
  std::vector<uint64_t> set_;  // one bit per byte, offset 0 in bit 0 of word 0
};
