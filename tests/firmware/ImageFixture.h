// Starts each test with the image buffers as the update procedure leaves them
// before a load: FwImage and FwBlocks all zero, and HexUpperAddress 0.
#pragma once

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "firmware/uCmd.h"

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearImage(); }

  static void ClearImage() {
    std::memset(FwBlocks, 0, sizeof FwBlocks);
    std::memset(FwImage, 0, sizeof FwImage);
    HexUpperAddress = 0;
  }

  static bool BlocksAllZero() {
    const uint8_t* bytes = &FwBlocks[0][0];
    return std::all_of(bytes, bytes + sizeof FwBlocks, [](uint8_t b) { return b == 0; });
  }

  // Number of image bytes that are not zero.
  static std::size_t ImageBytesSet() {
    return static_cast<std::size_t>(
        std::count_if(FwImage, FwImage + kImageSize, [](uint8_t b) { return b != 0; }));
  }
};
