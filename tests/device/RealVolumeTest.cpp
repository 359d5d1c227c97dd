// The real transport on a real volume handle (Windows build only). Only harmless
// standard commands are sent: TEST UNIT READY and INQUIRY, never a vendor opcode.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/uSCSI.h"
#include "platform/WinApi.h"

namespace {

bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class RealVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volume = CreateFileA("\\\\.\\C:", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) GTEST_SKIP() << "the volume C: does not open here";
  }
  void TearDown() override {
    if (volume != INVALID_HANDLE_VALUE) CloseHandle(volume);
  }
  HANDLE volume = INVALID_HANDLE_VALUE;
};

// Whatever the platform makes of a request, it comes back as a result, not a crash,
// and the result agrees with itself: true only for a completed call with a byte count
// and GOOD status, a failed call carries the platform's error, and the sense area is
// copied from the request block (its last 8 bytes, which the driver is not given,
// stay zero). Wine's volumes take no pass-through requests: each comes back false,
// with the cleared area.
TEST_F(RealVolumeTest, RequestsComeBackAsAResult) {
  const std::array<uint8_t, 16> testUnitReady{};
  const std::array<uint8_t, 16> inquiry = {0x12, 0x00, 0x00, 0x00, 36};
  std::array<uint8_t, 36> inquiryData{};
  std::array<uint8_t, 32> sense;
  sense.fill(0xAA);

  PassThroughResult result;
  const bool ready =
      ScsiPassThrough(volume, testUnitReady.data(), nullptr, 0, nullptr, 0, sense.data(), &result);
  const bool identified =
      ScsiPassThrough(volume, inquiry.data(), inquiryData.data(), 36, nullptr, 0, nullptr);

  EXPECT_TRUE(result.sent);
  EXPECT_EQ(ready, result.callSucceeded && result.byteCountSet && result.scsiStatus == 0);
  if (!result.callSucceeded) {
    EXPECT_NE(result.failure.code, 0u);
  }
  EXPECT_EQ(std::vector<uint8_t>(sense.begin(), sense.end()),
            std::vector<uint8_t>(result.sense, result.sense + 32));
  for (std::size_t i = 24; i < sense.size(); ++i) EXPECT_EQ(sense[i], 0) << "sense byte " << i;
  if (identified) {
    // Vendor identification: ASCII graphic characters and spaces.
    for (std::size_t i = 8; i < 16; ++i) {
      EXPECT_TRUE(inquiryData[i] >= 0x20 && inquiryData[i] < 0x7F) << "INQUIRY byte " << i;
    }
  }

  if (RunningUnderWine()) {
    EXPECT_FALSE(ready);
    EXPECT_FALSE(identified);
    for (uint8_t byte : sense) EXPECT_EQ(byte, 0);  // the cleared area, not the old bytes
  }
}

}  // namespace
