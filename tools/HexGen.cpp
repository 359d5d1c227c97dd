#include "HexGen.h"

#include <algorithm>

namespace hexgen {
namespace {

constexpr std::size_t kBankSize = 0x10000;
constexpr std::size_t kTopBlock = 0xF000;
constexpr int kBanks = 32;

}  // namespace

uint8_t PatternByte(std::size_t imageOffset) {
  // Differs between neighbouring bytes and between banks, so a misplaced byte shows.
  const std::size_t bank = imageOffset / kBankSize;
  return static_cast<uint8_t>((imageOffset * 7 + (imageOffset >> 8) + bank * 0x35) & 0xFF);
}

void AppendData(std::string& out, int bank, std::size_t begin, std::size_t end,
                std::size_t recordSize) {
  uint8_t data[255];
  for (std::size_t at = begin; at < end; at += recordSize) {
    const std::size_t count = std::min(recordSize, end - at);
    for (std::size_t i = 0; i < count; ++i)
      data[i] = PatternByte(static_cast<std::size_t>(bank) * kBankSize + at + i);
    AppendRecord(out, hexrecord::kData, static_cast<unsigned>(at), data, count);
  }
}

std::string FullImage() {
  std::string out;
  out.reserve(6u << 20);
  for (int bank = 0; bank < kBanks; ++bank) {
    AppendSelectBank(out, static_cast<unsigned>(bank));
    AppendData(out, bank, 0, kBankSize, 16);
  }
  hexrecord::AppendEndOfFile(out);
  return out;
}

std::string SparseImage() {
  std::string out;
  for (int bank = 0; bank < kBanks; ++bank) {
    AppendSelectBank(out, static_cast<unsigned>(bank));
    AppendData(out, bank, kTopBlock, kBankSize, 16);
  }
  hexrecord::AppendEndOfFile(out);
  return out;
}

std::string SampleFirmware() {
  std::string out;
  // Bank 0: a start section low in the bank, and the first 256 bytes of its block.
  AppendSelectBank(out, 0);
  AppendData(out, 0, 0x0000, 0x0040, 16);
  AppendData(out, 0, 0xF000, 0xF100, 32);
  // Bank 1: data below the block only, so its block stays zero.
  AppendSelectBank(out, 1);
  AppendData(out, 1, 0x8000, 0x8030, 16);
  // Bank 5: the last bytes of the block, up to bank offset 0xFFFF.
  AppendSelectBank(out, 5);
  AppendData(out, 5, 0xFF80, 0x10000, 16);
  // Bank 31, the last: some of both.
  AppendSelectBank(out, 31);
  AppendData(out, 31, 0x1000, 0x1010, 16);
  AppendData(out, 31, 0xF800, 0xF820, 16);
  hexrecord::AppendEndOfFile(out);
  return out;
}

}  // namespace hexgen
