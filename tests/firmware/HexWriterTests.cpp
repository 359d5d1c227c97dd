// The writing of a HEX file the loader takes, as convert does it (the banks' texts made
// on threads of their own, handed over bank by bank) beside the same text made bank
// after bank: equal for every shape of image, in order, and stopped by a refusal.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/HexConvert.h"
#include "firmware/ImageMap.h"
#include "firmware/uCmd.h"

namespace {

struct Shape {
  const char* name;
  std::vector<std::pair<uint32_t, std::size_t>> runs;  // image offset, bytes set there
};

void Fill(ImageMap& image, const Shape& shape) {
  for (const auto& [offset, count] : shape.runs) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t k = 0; k < count; ++k) bytes[k] = static_cast<uint8_t>(offset + k * 7);
    image.Store(offset, bytes.data(), bytes.size());
  }
}

TEST(HexWriter, PiecesFromThreadsAreTheTextMadeBankAfterBank) {
  const Shape shapes[] = {
      {"empty", {}},
      {"last bank only", {{0x1FF000, 0x1000}}},
      {"every bank whole", {{0, kImageSize}}},
      {"gaps and a bank edge", {{0x10, 3}, {0xFFF0, 0x20}, {0x50000, 1}, {0x7F000, 0x800}}},
  };
  for (const Shape& shape : shapes) {
    ImageMap image;
    Fill(image, shape);
    for (std::size_t recordSize : {std::size_t{1}, std::size_t{16}, std::size_t{32}}) {
      SCOPED_TRACE(std::string(shape.name) + ", records of " + std::to_string(recordSize));
      std::vector<std::string> pieces;
      ASSERT_TRUE(WriteLoaderHex(image, recordSize, [&pieces](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
      }));
      std::string joined;
      for (const std::string& piece : pieces) joined += piece;
      EXPECT_TRUE(joined == WriteLoaderHex(image, recordSize));
      // One piece a bank with data; the end record with bank 31's, or alone.
      ASSERT_FALSE(pieces.empty());
      EXPECT_EQ(pieces.back().substr(pieces.back().size() - 13), ":00000001FF\r\n");
      std::size_t banks = 0;
      for (int b = 0; b < kBankCount; ++b) banks += image.HoldsBank(b);
      EXPECT_EQ(pieces.size(), banks + (image.HoldsBank(kBankCount - 1) ? 0 : 1));
    }
  }
}

TEST(HexWriter, ARefusedPieceStopsTheWriting) {
  ImageMap image;
  Fill(image, {"every bank whole", {{0, kImageSize}}});
  int calls = 0;
  EXPECT_FALSE(WriteLoaderHex(image, 16, [&calls](std::string_view piece) {
    ++calls;
    EXPECT_EQ(piece.substr(0, 15), calls == 1 ? ":020000040000FA" : ":020000040001F9");
    return calls < 2;
  }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
