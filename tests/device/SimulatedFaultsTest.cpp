// Each way a simulated device can fail, through the update's download sequence: what
// the observer is told at the failing step, and that the device received nothing
// after it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SimulatedRun.h"
#include "platform/vcl/Classes.h"
#include "sim/MachineDescription.h"

namespace {

// The tests turn a description string into a machine with a planned fault, send the download
// sequence, and compare the returned step number with what the observer and the machine recorded.
class SimulatedFaultTest : public ::testing::Test {
 protected:
  // The machine is one shared instance that outlives the fixture, so without this reset a fault
  // planned here would still be in force for the next test.
  void TearDown() override { sim::Machine::Instance().Reset(); }

  // Sets the demo machine up by description and opens E: as the window does.
  HANDLE Start(const std::string& description) {
    // The description has to be applied before the open, since it decides which drives there are
    // and how they fail. The case loop makes no reset of its own, so its exact request counts also
    // need the previous case's requests to be gone after this call.
    sim::ApplyMachineDescription(sim::ParseMachineDescription(description));
    return CreateFileA("\\\\.\\E:", GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  DistinctBlocks blocks_;
  TStringList log_;
  RecordingObserver observer_;
};

// SendDownloadSequence returns the number of the step that failed, or 0 when it got through. For
// fail-at=12,call-fails it returns 12, the device holds requests 1 to 12, and steps 1 to 11 are
// recorded as accepted: the failing request itself still arrives.
TEST_F(SimulatedFaultTest, EachFaultStopsTheSequenceAtItsStep) {
  struct Case {
    const char* description;
    int failedStep;  // 0: all 35 accepted
    bool callSucceeded;
    bool byteCountSet;
    uint8_t status;
    std::vector<uint8_t> sense;  // the start of the sense area; the rest is zero
    uint32_t failureCode;
    platform::FailureKind failureKind;
  };
  using platform::FailureKind;
  const std::vector<uint8_t> none;
  // A planned fault with no kind given answers with status 0x02 and empty sense. call-fails leaves
  // the status at 0x00 and reports error code 1117, or the number given with it; 121 is classed as
  // a timeout, 1117 is not. no-byte-count fails the step although call and status both look good.
  const Case cases[] = {
      {"", 0, true, true, 0x00, none, 0, FailureKind::None},
      {"fail-at=1", 1, true, true, 0x02, none, 0, FailureKind::None},
      {"fail-at=17,sense=05/24/00", 17, true, true, 0x02, sim::FixedFormatSense(0x05, 0x24, 0x00),
       0, FailureKind::None},
      {"fail-at=3,sense=02/04/01", 3, true, true, 0x02, sim::FixedFormatSense(0x02, 0x04, 0x01), 0,
       FailureKind::None},
      {"fail-at=2,status=busy", 2, true, true, 0x08, none, 0, FailureKind::None},
      {"fail-at=4,status=reservation", 4, true, true, 0x18, none, 0, FailureKind::None},
      {"fail-at=5,status=task-set-full", 5, true, true, 0x28, none, 0, FailureKind::None},
      {"fail-at=12,call-fails", 12, false, true, 0x00, none, 1117, FailureKind::Other},
      {"fail-at=35,call-fails=121", 35, false, true, 0x00, none, 121, FailureKind::TimedOut},
      {"fail-at=20,no-byte-count", 20, true, false, 0x00, none, 0, FailureKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    observer_ = RecordingObserver();
    HANDLE device = Start(c.description);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);

    const int failed = SendDownloadSequence(device, blocks_.bytes, log_, &observer_);

    EXPECT_EQ(failed, c.failedStep);
    const int sent = c.failedStep == 0 ? kUpdateStepCount : c.failedStep;
    ExpectFirstSteps(sim::Machine::Instance().RequestsOn('E'), sent, device, blocks_);
    // Must stop here on a mismatch: the loop below indexes done, and back() needs a non-empty
    // vector.
    ASSERT_EQ(observer_.done.size(), static_cast<std::size_t>(sent));
    EXPECT_EQ(observer_.started.size(), static_cast<std::size_t>(sent));
    for (int i = 0; i + 1 < sent; ++i) EXPECT_TRUE(observer_.done[i].accepted) << i + 1;
    const RecordingObserver::Done& last = observer_.done.back();
    EXPECT_EQ(last.number, sent);
    EXPECT_EQ(last.accepted, c.failedStep == 0);
    EXPECT_TRUE(last.result.sent);
    EXPECT_EQ(last.result.callSucceeded, c.callSucceeded);
    EXPECT_EQ(last.result.byteCountSet, c.byteCountSet);
    EXPECT_EQ(last.result.scsiStatus, c.status);
    // Padded with zeros to the full sense area, so stray bytes after the expected ones fail too,
    // and an entry of none demands an area of zeros.
    std::vector<uint8_t> sense = c.sense;
    sense.resize(sizeof last.result.sense, 0);
    EXPECT_EQ(std::vector<uint8_t>(last.result.sense, last.result.sense + sizeof last.result.sense),
              sense);
    EXPECT_EQ(last.result.failure.code, c.failureCode);
    EXPECT_EQ(last.result.failure.kind, c.failureKind);
    EXPECT_TRUE(sim::Machine::Instance().Unmet().empty());
  }
}

// The steps count the download commands only: an INQUIRY first moves nothing.
TEST_F(SimulatedFaultTest, InquiryIsNotAStep) {
  HANDLE device = Start("fail-at=3,sense=05/26/00");
  uint8_t identity[36] = {};
  const uint8_t inquiry[16] = {0x12, 0, 0, 0, 36};
  ASSERT_TRUE(ScsiPassThrough(device, inquiry, identity, 36, nullptr, 0, nullptr));

  EXPECT_EQ(SendDownloadSequence(device, blocks_.bytes, log_, &observer_), 3);
  const std::vector<sim::Request> requests = sim::Machine::Instance().RequestsOn('E');
  // The INQUIRY and steps 1 to 3 make four requests, so index 3 is step 3, opcode 0xD0. Had the
  // INQUIRY counted, the fault would have struck at step 2.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].cdb[0], 0x12);
  EXPECT_EQ(requests[3].cdb[0], 0xD0);
}

// A fault for one device leaves the others alone, and each counts its own steps.
TEST_F(SimulatedFaultTest, FaultsBelongToTheirDevice) {
  sim::ApplyMachineDescription(
      sim::ParseMachineDescription("drives=E:removable,F:removable,fail-at=7@F:,status=busy@F:"));
  auto open = [](const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE e = open("\\\\.\\E:");
  HANDLE f = open("\\\\.\\F:");
  // Interleaved, as two devices flashed at once: F's count is F's own.
  TStringList otherLog;
  EXPECT_EQ(SendDownloadSequence(e, blocks_.bytes, log_), 0);
  // E has taken its whole sequence by now, so a step counter shared by both devices would already
  // be past 7 when F's first step arrives.
  EXPECT_EQ(SendDownloadSequence(f, blocks_.bytes, otherLog, &observer_), 7);
  EXPECT_EQ(observer_.done.back().result.scsiStatus, 0x08);
  ExpectFirstSteps(sim::Machine::Instance().RequestsOn('E'), kUpdateStepCount, e, blocks_);
  ExpectFirstSteps(sim::Machine::Instance().RequestsOn('F'), 7, f, blocks_);
}

}  // namespace
