// The real transport on a real volume handle (Windows build only). Only harmless
// standard commands are sent: TEST UNIT READY and INQUIRY, never a vendor opcode.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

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

// Wine's volumes take no pass-through requests: each must come back as false, with
// the sense area copied, not as a crash. On Windows any answer is a clean one.
TEST_F(RealVolumeTest, RequestsComeBackAsAResult) {
  const std::array<uint8_t, 16> testUnitReady{};
  const std::array<uint8_t, 16> inquiry = {0x12, 0x00, 0x00, 0x00, 36};
  std::array<uint8_t, 36> inquiryData{};
  std::array<uint8_t, 32> sense;
  sense.fill(0xAA);

  const bool ready =
      ScsiPassThrough(volume, testUnitReady.data(), nullptr, 0, nullptr, 0, sense.data());
  const bool identified =
      ScsiPassThrough(volume, inquiry.data(), inquiryData.data(), 36, nullptr, 0, nullptr);

  if (RunningUnderWine()) {
    EXPECT_FALSE(ready);
    EXPECT_FALSE(identified);
    for (uint8_t byte : sense) EXPECT_EQ(byte, 0);  // the cleared area, not the old bytes
  }
}

}  // namespace
