// A bank image of our own beside FwImage, which also knows which bytes a file set:
// the reading of a HEX file that explains it (HexAnalysis) and the strict reading
// that converts it (HexConvert) fill one each, and never touch FwImage.
//
// Sparse: a bank's 64 KiB and its bits are allocated when the first byte lands in it,
// so that a file of a few records costs a few banks, not 2.3 MiB to clear, and a
// comparison or digest reads only the banks that are held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "firmware/Sha256.h"
#include "firmware/uCmd.h"

class ImageMap {
 public:
  ImageMap();  // no bank held: every byte 0x00 and none set
  ~ImageMap();
  ImageMap(const ImageMap&) = delete;
  ImageMap& operator=(const ImageMap&) = delete;

  // What storing changed: bytes that were set already and now got another value.
  struct Overwrites {
    std::size_t count = 0;
    uint32_t first = 0;  // image offset of the first of them
    uint8_t before = 0;  // its value before and after
    uint8_t after = 0;
  };

  // Stores count bytes at offset and marks them set; they may run on into the next
  // bank. offset + count must not pass kImageSize.
  // With `overwritten`, the image offset of each such byte is appended to it.
  Overwrites Store(uint32_t offset, const uint8_t* data, std::size_t count,
                   std::vector<uint32_t>* overwritten = nullptr);

  bool IsSet(uint32_t offset) const;
  uint8_t Byte(uint32_t offset) const {
    return BankBytes(static_cast<int>(offset / kBankSize))[offset % kBankSize];
  }
  // Bytes set at offsets begin .. end - 1; both multiples of 64.
  std::size_t CountSet(uint32_t begin, uint32_t end) const;
  // The first offset from `from` on, before `end`, that is set (NextSet) or not set
  // (NextUnset); `end` when there is none.
  uint32_t NextSet(uint32_t from, uint32_t end) const { return Next(from, end, false); }
  uint32_t NextUnset(uint32_t from, uint32_t end) const { return Next(from, end, true); }

  // True when a byte of the bank is set (its storage exists).
  bool HoldsBank(int bank) const { return banks_[static_cast<std::size_t>(bank)] != nullptr; }
  // The kBankSize bytes of a bank: zeros for a bank that is not held.
  const uint8_t* BankBytes(int bank) const;

  // True when `image` (kImageSize bytes, as FwImage) is this image: the bytes of every
  // bank held, 0x00 in every other.
  bool SameAs(const uint8_t* image) const;
  // True when the other holds the same bytes (which are set aside): only the banks
  // that either holds are compared.
  bool SameBytes(const ImageMap& other) const;
  // The SHA-256 of the whole kImageSize bytes, unset bytes 0x00.
  Sha256Digest Digest() const;

 private:
  struct Bank;
  Bank& BankFor(int bank);
  uint32_t Next(uint32_t from, uint32_t end, bool unset) const;

  std::array<std::unique_ptr<Bank>, kBankCount> banks_;
};
