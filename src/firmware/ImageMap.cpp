#include "firmware/ImageMap.h"

#include <cstring>

namespace {

constexpr std::size_t kWordsPerBank = kBankSize / 64;

// What a bank not held reads as.
const std::array<uint8_t, kBankSize> kZeroBank{};

// The bits of a word from bit `from` for `count` bits (count 1 to 64 - from).
inline uint64_t BitRange(unsigned from, std::size_t count) {
  const uint64_t ones = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  return ones << from;
}

}  // namespace

// One bank's bytes and one bit per byte (bank offset 0 in bit 0 of word 0).
struct ImageMap::Bank {
  std::array<uint8_t, kBankSize> bytes{};
  std::array<uint64_t, kWordsPerBank> set{};

  bool IsSet(std::size_t at) const { return (set[at / 64] >> (at % 64) & 1u) != 0; }

  bool AnySet(std::size_t at, std::size_t count) const {
    while (count > 0) {
      const unsigned bit = at % 64;
      const std::size_t take = count < 64 - bit ? count : 64 - bit;
      if ((set[at / 64] & BitRange(bit, take)) != 0) return true;
      at += take;
      count -= take;
    }
    return false;
  }

  void MarkSet(std::size_t at, std::size_t count) {
    while (count > 0) {
      const unsigned bit = at % 64;
      const std::size_t take = count < 64 - bit ? count : 64 - bit;
      set[at / 64] |= BitRange(bit, take);
      at += take;
      count -= take;
    }
  }
};

ImageMap::ImageMap() = default;
ImageMap::~ImageMap() = default;

ImageMap::Bank& ImageMap::BankFor(int bank) {
  std::unique_ptr<Bank>& held = banks_[static_cast<std::size_t>(bank)];
  if (!held) held = std::make_unique<Bank>();
  return *held;
}

const uint8_t* ImageMap::BankBytes(int bank) const {
  const Bank* held = banks_[static_cast<std::size_t>(bank)].get();
  return held ? held->bytes.data() : kZeroBank.data();
}

bool ImageMap::IsSet(uint32_t offset) const {
  const Bank* held = banks_[offset / kBankSize].get();
  return held != nullptr && held->IsSet(offset % kBankSize);
}

ImageMap::Overwrites ImageMap::Store(uint32_t offset, const uint8_t* data, std::size_t count,
                                     std::vector<uint32_t>* overwritten) {
  Overwrites overwrites;
  while (count > 0) {
    Bank& bank = BankFor(static_cast<int>(offset / kBankSize));
    const std::size_t at = offset % kBankSize;
    const std::size_t take = count < kBankSize - at ? count : kBankSize - at;
    // Nearly every record of a real file lands on bytes not set yet: one test of the
    // bits then serves the whole record.
    if (bank.AnySet(at, take)) {
      for (std::size_t k = 0; k < take; ++k) {
        if (!bank.IsSet(at + k) || bank.bytes[at + k] == data[k]) continue;
        if (overwritten != nullptr) overwritten->push_back(offset + static_cast<uint32_t>(k));
        if (overwrites.count++ == 0) {
          overwrites.first = offset + static_cast<uint32_t>(k);
          overwrites.before = bank.bytes[at + k];
          overwrites.after = data[k];
        }
      }
    }
    std::memcpy(bank.bytes.data() + at, data, take);
    bank.MarkSet(at, take);
    offset += static_cast<uint32_t>(take);
    data += take;
    count -= take;
  }
  return overwrites;
}

std::size_t ImageMap::CountSet(uint32_t begin, uint32_t end) const {
  std::size_t count = 0;
  for (uint32_t word = begin / 64; word < end / 64; ++word) {
    const Bank* held = banks_[word / kWordsPerBank].get();
    if (held == nullptr) {
      word =
          static_cast<uint32_t>((word / kWordsPerBank + 1) * kWordsPerBank) - 1;  // the next bank
      continue;
    }
    count += static_cast<std::size_t>(__builtin_popcountll(held->set[word % kWordsPerBank]));
  }
  return count;
}

uint32_t ImageMap::Next(uint32_t from, uint32_t end, bool unset) const {
  while (from < end) {
    const Bank* held = banks_[from / kBankSize].get();
    const auto bankEnd = static_cast<uint32_t>((from / kBankSize + 1) * kBankSize);
    if (held == nullptr) {
      if (unset) return from;  // a bank not held has no byte set
      from = bankEnd;
      continue;
    }
    // The bits of the word from `from` on, set where the byte is what is looked for.
    const uint64_t word = held->set[(from % kBankSize) / 64];
    const uint64_t bits = (unset ? ~word : word) >> (from % 64);
    if (bits != 0) {
      const uint32_t found = from + static_cast<uint32_t>(__builtin_ctzll(bits));
      return found < end ? found : end;
    }
    from = (from / 64 + 1) * 64;
  }
  return end;
}

bool ImageMap::SameAs(const uint8_t* image) const {
  for (int b = 0; b < kBankCount; ++b) {
    if (std::memcmp(image + static_cast<std::size_t>(b) * kBankSize, BankBytes(b), kBankSize) != 0)
      return false;
  }
  return true;
}

bool ImageMap::SameBytes(const ImageMap& other) const {
  for (int b = 0; b < kBankCount; ++b) {
    if ((HoldsBank(b) || other.HoldsBank(b)) &&
        std::memcmp(BankBytes(b), other.BankBytes(b), kBankSize) != 0)
      return false;
  }
  return true;
}

Sha256Digest ImageMap::Digest() const {
  Sha256 sha;
  for (int b = 0; b < kBankCount; ++b) sha.Update(BankBytes(b), kBankSize);
  return sha.Final();
}
