// The pass-through transport, checked at the request block the port driver receives.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DeviceTest.h"
#include "firmware/uSCSI.h"

namespace {

using sim::Answer;

constexpr std::array<uint8_t, 16> kWriteCdb = {0xD1, 0x1F};
constexpr std::array<uint8_t, 16> kReadCdb = {0x12, 0x00, 0x00, 0x00, 0x24};
constexpr std::array<uint8_t, 16> kNoDataCdb = {0xDF};

class ScsiPassThroughTest : public DeviceTest {};

// The three data phases, each checked byte by byte over the whole block: only the
// named fields are nonzero, the padding after the structure and everything after
// the sense area stay zero, and the caller's buffer goes out in place.
TEST_F(ScsiPassThroughTest, BuildsTheBlockOfEachDataPhase) {
  std::vector<uint8_t> writeData = Pattern(4096);
  std::vector<uint8_t> readBuffer(512, 0xEE);

  struct Case {
    const char* name;
    const uint8_t* cdb;
    uint8_t* inBuffer;
    int32_t inLen;
    const uint8_t* outBuffer;
    int32_t outLen;
    uint8_t dataIn;
    uint32_t dataLength;
    const void* dataBuffer;
    std::string described;
  };
  const Case cases[] = {
      {"write of 4096 bytes", kWriteCdb.data(), nullptr, 0, writeData.data(), 4096, 0, 4096,
       writeData.data(), "D1 1F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 out 4096"},
      {"read of 512 bytes", kReadCdb.data(), readBuffer.data(), 512, nullptr, 0, 1, 512,
       readBuffer.data(), "12 00 00 00 24 00 00 00 00 00 00 00 00 00 00 00 in 512"},
      // DataIn 1, not 2 ("unspecified"), with no data.
      {"no data", kNoDataCdb.data(), nullptr, 0, nullptr, 0, 1, 0, nullptr,
       "DF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine().Reset();
    HANDLE handle = machine().OpenDevice('E');

    DirtyTheStack();
    EXPECT_TRUE(
        ScsiPassThrough(handle, c.cdb, c.inBuffer, c.inLen, c.outBuffer, c.outLen, nullptr));

    const sim::Request& request = OnlyRequest();
    EXPECT_EQ(request.handle, handle);
    EXPECT_EQ(request.ioControlCode, DWORD{IOCTL_SCSI_PASS_THROUGH_DIRECT});
    EXPECT_EQ(FirstDifference(request.block,
                              ExpectedBlock(c.cdb, c.dataIn, c.dataLength, c.dataBuffer).bytes),
              "");
    EXPECT_EQ(request.Describe().substr(0, c.described.size()), c.described);
    if (c.outBuffer != nullptr) {
      EXPECT_EQ(request.data, writeData);
    }
  }
}

// The platform fills the caller's read buffer in place; the transport copies nothing.
TEST_F(ScsiPassThroughTest, ReadLandsInTheCallersBuffer) {
  const std::vector<uint8_t> inquiry = Pattern(36, 0x40);
  machine().Expect({{"12 00 00 00 24", Answer::Read(inquiry)}});
  std::vector<uint8_t> buffer(36, 0);

  EXPECT_TRUE(ScsiPassThrough(device, kReadCdb.data(), buffer.data(), 36, nullptr, 0, nullptr));
  EXPECT_EQ(buffer, inquiry);
}

// The length tests are signed: a negative read length is no read (with the write
// pair empty it goes out as a command without data); reading it as unsigned would
// ask the driver for some 4 GiB.
TEST_F(ScsiPassThroughTest, NegativeReadLengthSelectsNoDataPhase) {
  std::vector<uint8_t> buffer(16, 0);
  for (int32_t length : {-1, INT32_MIN}) {
    SCOPED_TRACE(length);
    machine().Reset();
    HANDLE handle = machine().OpenDevice('E');

    EXPECT_TRUE(
        ScsiPassThrough(handle, kNoDataCdb.data(), buffer.data(), length, nullptr, 0, nullptr));
    const SCSI_PASS_THROUGH_DIRECT sptd = SptdOf(OnlyRequest());
    EXPECT_EQ(sptd.DataIn, 1);
    EXPECT_EQ(sptd.DataTransferLength, 0u);
    EXPECT_EQ(sptd.DataBuffer, nullptr);
  }
}

// No device open: false at once, nothing reaches the platform, the sense buffer keeps
// what it held.
TEST_F(ScsiPassThroughTest, InvalidHandleFailsWithoutCallingThePlatform) {
  std::array<uint8_t, 32> sense;
  sense.fill(0xAA);
  std::vector<uint8_t> data = Pattern(4096);

  EXPECT_FALSE(ScsiPassThrough(INVALID_HANDLE_VALUE, kWriteCdb.data(), nullptr, 0, data.data(),
                               4096, sense.data()));

  EXPECT_TRUE(machine().Calls().empty());
  EXPECT_TRUE(machine().Requests().empty());
  for (uint8_t byte : sense) EXPECT_EQ(byte, 0xAA);
}

// A null handle is not "no device": it goes to the platform, which refuses it.
TEST_F(ScsiPassThroughTest, NullHandleGoesToThePlatform) {
  EXPECT_FALSE(ScsiPassThrough(nullptr, kNoDataCdb.data(), nullptr, 0, nullptr, 0, nullptr));

  ASSERT_EQ(machine().Calls().size(), 1u);
  EXPECT_EQ(machine().Calls()[0], "DeviceIoControl NULL rejected: handle not open -> FALSE");
  EXPECT_EQ(machine().Unmet().size(), 1u);
  ForgetUnmet();
}

// Every way a request can fail yields false, and the sense area is copied whatever
// the outcome: the 24 bytes the driver may write, then the 8 it never touches.
TEST_F(ScsiPassThroughTest, EachFailureIsFalseAndTheSenseAreaIsCopied) {
  const std::vector<uint8_t> deviceSense = Pattern(32, 0x70);  // more than the driver writes
  std::vector<uint8_t> firstOf24(deviceSense.begin(), deviceSense.begin() + 24);
  firstOf24.resize(32, 0);
  const std::vector<uint8_t> zeros(32, 0);

  Answer failsLeavingSense = Answer::CallFails();
  failsLeavingSense.sense = deviceSense;

  struct Case {
    const char* name;
    Answer answer;
    bool result;
    std::vector<uint8_t> sense;
  };
  const Case cases[] = {
      {"GOOD", Answer::Good(), true, zeros},
      {"CHECK CONDITION", Answer::CheckCondition(deviceSense), false, firstOf24},
      {"BUSY", Answer::Status(0x08), false, zeros},
      {"call fails, writes nothing", Answer::CallFails(), false, zeros},
      {"call fails, leaves sense data", failsLeavingSense, false, firstOf24},
      {"byte count left unset", Answer::ByteCountUnset(), false, zeros},
  };
  std::vector<uint8_t> data = Pattern(4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine().Reset();
    HANDLE handle = machine().OpenDevice('E');
    machine().Expect({{"D1 1F", c.answer}});
    std::vector<uint8_t> sense(32, 0xAA);

    EXPECT_EQ(
        ScsiPassThrough(handle, kWriteCdb.data(), nullptr, 0, data.data(), 4096, sense.data()),
        c.result);
    EXPECT_EQ(sense, c.sense);
    EXPECT_EQ(machine().Unmet(), std::vector<std::string>{});
  }
}

// The detailed form sends the same block and judges the same way, and tells what
// came back: the status, the sense area, and for a failed call the platform's error.
TEST_F(ScsiPassThroughTest, DetailedFormReportsWhatCameBack) {
  const std::vector<uint8_t> deviceSense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01};
  struct Case {
    const char* name;
    Answer answer;
    bool result;
    bool callSucceeded;
    bool byteCountSet;
    uint8_t status;
    platform::FailureKind kind;
    const char* codeName;
  };
  const Case cases[] = {
      {"GOOD", Answer::Good(), true, true, true, 0x00, platform::FailureKind::None, ""},
      {"CHECK CONDITION", Answer::CheckCondition(deviceSense), false, true, true, 0x02,
       platform::FailureKind::None, ""},
      {"BUSY", Answer::Status(0x08), false, true, true, 0x08, platform::FailureKind::None, ""},
      {"call fails", Answer::CallFails(), false, false, true, 0x00, platform::FailureKind::Other,
       "ERROR_IO_DEVICE"},
      {"call times out", Answer::CallFails(121), false, false, true, 0x00,
       platform::FailureKind::TimedOut, "ERROR_SEM_TIMEOUT"},
      {"byte count left unset", Answer::ByteCountUnset(), false, true, false, 0x00,
       platform::FailureKind::None, ""},
  };
  const std::vector<uint8_t> data = Pattern(4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> blocks;
    for (bool detailed : {false, true}) {
      machine().Reset();
      HANDLE handle = machine().OpenDevice('E');
      machine().Expect({{"D1 1F", c.answer}});
      PassThroughResult result;
      result.scsiStatus = 0xEE;
      EXPECT_EQ(ScsiPassThrough(handle, kWriteCdb.data(), nullptr, 0, data.data(), 4096, nullptr,
                                detailed ? &result : nullptr),
                c.result);
      ASSERT_EQ(machine().Requests().size(), 1u);
      blocks.push_back(machine().Requests()[0].block);
      if (!detailed) continue;
      EXPECT_TRUE(result.sent);
      EXPECT_EQ(result.callSucceeded, c.callSucceeded);
      EXPECT_EQ(result.byteCountSet, c.byteCountSet);
      EXPECT_EQ(result.scsiStatus, c.status);
      EXPECT_EQ(result.failure.kind, c.kind);
      EXPECT_EQ(result.failure.codeName, c.codeName);
      if (c.answer.sense == deviceSense) {
        EXPECT_EQ(std::vector<uint8_t>(result.sense, result.sense + deviceSense.size()),
                  deviceSense);
      }
    }
    EXPECT_EQ(blocks[0], blocks[1]);
  }
}

// No device open: nothing is sent, and the result says so.
TEST_F(ScsiPassThroughTest, DetailedFormWithoutDeviceSendsNothing) {
  machine().Expect({});
  PassThroughResult result;
  result.sent = true;
  EXPECT_FALSE(ScsiPassThrough(INVALID_HANDLE_VALUE, kNoDataCdb.data(), nullptr, 0, nullptr, 0,
                               nullptr, &result));
  EXPECT_FALSE(result.sent);
  EXPECT_TRUE(machine().Requests().empty());
}

// Without a sense buffer a failure is just false.
TEST_F(ScsiPassThroughTest, FailureWithoutSenseBuffer) {
  machine().Expect({{"DF", Answer::CheckCondition(Pattern(18, 0x70))}});
  EXPECT_FALSE(ScsiPassThrough(device, kNoDataCdb.data(), nullptr, 0, nullptr, 0, nullptr));
}

// Two data phases, or a half-given one, are programming errors: the process ends
// with the condition named, in every build (this one defines NDEBUG unless it is a
// Debug build).
TEST_F(ScsiPassThroughTest, InconsistentDataArgumentsEndTheProcess) {
  std::vector<uint8_t> in(16, 0);
  std::vector<uint8_t> out(16, 0);
  const char* const readPairViolated = "inLen == 0 && inBuffer == NULL";
  const char* const writePairViolated = "outLen == 0 && outBuffer == NULL";
  struct Case {
    const char* name;
    uint8_t* inBuffer;
    int32_t inLen;
    const uint8_t* outBuffer;
    int32_t outLen;
    const char* condition;
  };
  const Case cases[] = {
      {"write with a read buffer of length 0", in.data(), 0, out.data(), 16, readPairViolated},
      {"write with a negative read length", nullptr, -1, out.data(), 16, readPairViolated},
      {"write buffer without a length", nullptr, 0, out.data(), 0, writePairViolated},
      {"write length without a buffer", nullptr, 0, nullptr, 16, writePairViolated},
      {"negative write length", nullptr, 0, out.data(), -16, writePairViolated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(ScsiPassThrough(device, kWriteCdb.data(), c.inBuffer, c.inLen, c.outBuffer,
                                 c.outLen, nullptr),
                 c.condition);
  }
  // The report names the module the check sits in.
  EXPECT_DEATH(ScsiPassThrough(device, kWriteCdb.data(), nullptr, 0, nullptr, 16, nullptr),
               "uSCSI");
  EXPECT_TRUE(machine().Requests().empty());
}

}  // namespace
