#include "firmware/ImageMap.h"

#include <cstring>

namespace {

// The bits of a word from bit `from` for `count` bits (count 1 to 64 - from).
inline uint64_t BitRange(unsigned from, std::size_t count) {
  const uint64_t ones = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  return ones << from;
}

}  // namespace

ImageMap::ImageMap() : bytes_(kImageSize, 0), set_(kImageSize / 64, 0) {}

bool ImageMap::AnySet(uint32_t offset, std::size_t count) const {
  while (count > 0) {
    const unsigned bit = offset % 64;
    const std::size_t take = count < 64 - bit ? count : 64 - bit;
    if ((set_[offset / 64] & BitRange(bit, take)) != 0) return true;
    offset += static_cast<uint32_t>(take);
    count -= take;
  }
  return false;
}

void ImageMap::MarkSet(uint32_t offset, std::size_t count) {
  while (count > 0) {
    const unsigned bit = offset % 64;
    const std::size_t take = count < 64 - bit ? count : 64 - bit;
    set_[offset / 64] |= BitRange(bit, take);
    offset += static_cast<uint32_t>(take);
    count -= take;
  }
}

ImageMap::Overwrites ImageMap::Store(uint32_t offset, const uint8_t* data, std::size_t count) {
  Overwrites overwrites;
  // Nearly every record of a real file lands on bytes not set yet: one test of the
  // bits then serves the whole record.
  if (AnySet(offset, count)) {
    for (std::size_t k = 0; k < count; ++k) {
      const uint32_t at = offset + static_cast<uint32_t>(k);
      if (!IsSet(at) || bytes_[at] == data[k]) continue;
      if (overwrites.count++ == 0) {
        overwrites.first = at;
        overwrites.before = bytes_[at];
        overwrites.after = data[k];
      }
    }
  }
  std::memcpy(bytes_.data() + offset, data, count);
  MarkSet(offset, count);
  return overwrites;
}

std::size_t ImageMap::CountSet(uint32_t begin, uint32_t end) const {
  std::size_t count = 0;
  for (uint32_t word = begin / 64; word < end / 64; ++word) count += static_cast<std::size_t>(__builtin_popcountll(set_[word]));
  return count;
}

uint32_t ImageMap::Next(uint32_t from, uint32_t end, uint64_t flip) const {
  while (from < end) {
    // The bits of the word from `from` on, set where the byte is what is looked for.
    const uint64_t bits = (set_[from / 64] ^ flip) >> (from % 64);
    if (bits != 0) {
      const uint32_t found = from + static_cast<uint32_t>(__builtin_ctzll(bits));
      return found < end ? found : end;
    }
    from = (from / 64 + 1) * 64;
  }
  return end;
}
