// Shared pieces of the device command layer's tests: a fixture on a fresh simulated
// machine with one open device, and the expected request block built field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/uSCSI.h"
#include "sim/SimMachine.h"

// A fresh machine with a removable drive E: whose device is open as device. At the
// end the conversation must have been used up, with nothing unexpected: a test that
// provokes an unexpected request checks Unmet() itself and calls ForgetUnmet().
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine().Reset();
    device = machine().OpenDevice('E');
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (checkUnmet_) {
      EXPECT_EQ(machine().Unmet(), std::vector<std::string>{});
    }
    machine().Reset();
  }

  static sim::Machine& machine() { return sim::Machine::Instance(); }
  void ForgetUnmet() { checkUnmet_ = false; }

  // The one request the device received (fails the test when there is not exactly one).
  const sim::Request& OnlyRequest() const {
    const std::vector<sim::Request>& requests = machine().Requests();
    if (requests.size() != 1) {
      ADD_FAILURE() << "expected exactly one request, got " << requests.size();
      static const sim::Request none;
      return none;
    }
    return requests.front();
  }

  HANDLE device = INVALID_HANDLE_VALUE;

 private:
  bool checkUnmet_ = true;
};

// The structure of a recorded request, read out of its block bytes.
inline SCSI_PASS_THROUGH_DIRECT SptdOf(const sim::Request& request) {
  SCSI_PASS_THROUGH_DIRECT sptd;
  std::memset(&sptd, 0, sizeof sptd);
  std::memcpy(&sptd, request.block.data(),
              request.block.size() < sizeof sptd ? request.block.size() : sizeof sptd);
  return sptd;
}

// The bytes of the request block the transport must build: all zero but the named
// fields, at the platform's own offsets, little-endian.
struct ExpectedBlock {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(sizeof(PassThroughBlock), 0);

  template <class T>
  void Put(std::size_t offset, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  }

  ExpectedBlock(const uint8_t* cdb, uint8_t dataIn, uint32_t dataLength, const void* buffer) {
    Put(offsetof(SCSI_PASS_THROUGH_DIRECT, Length),
        static_cast<uint16_t>(sizeof(SCSI_PASS_THROUGH_DIRECT)));
    Put(offsetof(SCSI_PASS_THROUGH_DIRECT, TargetId), uint8_t{1});
    Put(offsetof(SCSI_PASS_THROUGH_DIRECT, CdbLength), uint8_t{16});
    Put(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoLength), uint8_t{24});
    Put(offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn), dataIn);
    Put(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength), dataLength);
    Put(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue), uint32_t{4000});
    Put(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer), reinterpret_cast<uintptr_t>(buffer));
    Put(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset),
        static_cast<uint32_t>(offsetof(PassThroughBlock, SenseBuf)));
    std::memcpy(&bytes[offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb)], cdb, 16);
  }
};

// "" when equal, else the size difference or the first differing offset.
inline std::string FirstDifference(const std::vector<uint8_t>& actual,
                                   const std::vector<uint8_t>& expected) {
  if (actual.size() != expected.size())
    return "size " + std::to_string(actual.size()) + ", expected " +
           std::to_string(expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i])
      return "offset " + std::to_string(i) + ": " + std::to_string(actual[i]) + ", expected " +
             std::to_string(expected[i]);
  }
  return "";
}

// Leaves garbage where the next call's locals will lie, so that a request block or
// command record that is not cleared whole shows in the bytes sent.
__attribute__((noinline)) inline void DirtyTheStack() {
  volatile uint8_t garbage[0x20000];  // more than a command record and a request block
  for (std::size_t i = 0; i < sizeof garbage; ++i) garbage[i] = 0xA5;
}

// n bytes counting up from first (wrapping), so that moved or shifted data shows.
inline std::vector<uint8_t> Pattern(std::size_t n, uint8_t first = 1) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
  return bytes;
}
