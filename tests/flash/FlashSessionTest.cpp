// Flashing from the command line against the simulated machine: the checks before
// anything is sent (nothing but INQUIRY reaches a refused device), and what a failed
// command's record says.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flash/FlashSession.h"
#include "sim/SimMachine.h"

namespace {

std::vector<uint8_t> InquiryAnswer(const char* vendor, const char* product, const char* revision,
                                   bool removable) {
  std::vector<uint8_t> data(36, ' ');
  data[0] = 0x00;
  data[1] = removable ? 0x80 : 0x00;
  data[2] = 0x06;
  data[3] = 0x02;
  data[4] = 31;
  data[5] = data[6] = data[7] = 0;
  auto put = [&data](std::size_t at, const char* text, std::size_t width) {
    for (std::size_t i = 0; i < width && text[i] != 0; ++i)
      data[at + i] = static_cast<uint8_t>(text[i]);
  };
  put(8, vendor, 8);
  put(16, product, 16);
  put(32, revision, 4);
  return data;
}

// Keeps what the workers tell, in order.
class RecordedEvents : public FlashEvents {
 public:
  void LogLine(const DeviceRun&, const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.push_back(line);
  }
  void StepDone(const DeviceRun&, const StepReport& step) override {
    std::lock_guard<std::mutex> lock(mutex_);
    steps.push_back(step);
  }
  void DeviceFinished(const DeviceRun& run) override {
    std::lock_guard<std::mutex> lock(mutex_);
    finished.push_back(run.target.name);
  }
  bool StopRequested() override { return stop; }
  std::vector<std::string> lines;
  std::vector<StepReport> steps;
  std::vector<std::string> finished;
  std::atomic<bool> stop{false};  // set from the machine's arrival hook

 private:
  // Held while a callback appends. The tests read the public vectors without it, and only after
  // SendToDevices has returned.
  std::mutex mutex_;
};

class FlashSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Reset();
    machine_.AddDrive('C', DRIVE_FIXED);
    machine_.AddDrive('E', DRIVE_REMOVABLE);
    machine_.AddDrive('F', DRIVE_REMOVABLE, /*opens=*/false);
    std::memset(FwBlocks, 0x5A, sizeof FwBlocks);
  }
  void TearDown() override {
    machine_.SetArrivalHook(nullptr);  // Reset keeps it: it may point into a finished test
    machine_.Reset();
  }

  DeviceRun Prepare(const std::string& name, const FlashOptions& options = {}) {
    return PrepareDevice(*catalog_, catalog_->Find(name), options);
  }
  static sim::ScriptRow Inquiry() {
    return {"12 00 00 00 24",
            sim::Answer::Read(InquiryAnswer("ACME", "Flash Stick", "1.20", true))};
  }

  sim::Machine& machine_ = sim::Machine::Instance();
  std::unique_ptr<DeviceCatalog> catalog_ = MakeDriveLetterCatalog();
};

// A Ready run owns its open handle: dropped without being sent to (a flash that was
// not confirmed, a log that could not be opened), moved into a list and out again, it
// closes the handle exactly once, and a moved-from owner closes nothing.
TEST_F(FlashSessionTest, ARunClosesItsHandleOnceWhereverItEnds) {
  machine_.Expect({Inquiry(), Inquiry()});
  HANDLE opened = INVALID_HANDLE_VALUE;
  {
    DeviceRun run = Prepare("E:");
    ASSERT_EQ(run.state, DeviceState::Ready) << run.reason;
    opened = run.handle.Get();
    std::vector<DeviceRun> runs;
    runs.push_back(std::move(run));
    EXPECT_EQ(run.handle.Get(), INVALID_HANDLE_VALUE);
    DeviceRun back = std::move(runs[0]);
    runs.clear();
    EXPECT_EQ(machine_.OpenHandles(), std::vector<HANDLE>{opened});
  }
  EXPECT_TRUE(machine_.OpenHandles().empty());
  EXPECT_EQ(machine_.ClosedHandles(), std::vector<HANDLE>{opened});

  // Assigning another handle to an owner closes the one it held first.
  DeviceRun first = Prepare("E:");
  ASSERT_EQ(first.state, DeviceState::Ready) << first.reason;
  const HANDLE second = first.handle.Get();
  first.handle = DeviceHandle();
  EXPECT_TRUE(machine_.OpenHandles().empty());
  EXPECT_EQ(machine_.ClosedHandles(), (std::vector<HANDLE>{opened, second}));
}

TEST_F(FlashSessionTest, RefusalsSendNoVendorOpcode) {
  struct Case {
    const char* name;
    const char* device;
    FlashOptions options;
    bool inquirySent;
    DeviceState state;
    int exitCode;
    const char* reason;
  };
  FlashOptions other;
  other.expect = "ACME:Other Stick";
  FlashOptions skip = other;
  skip.skipMismatch = true;
  const Case cases[] = {
      {"no such drive", "G:", {}, false, DeviceState::Refused, 67, "no such device: G:"},
      {"not a drive name",
       "/dev/sdz",
       {},
       false,
       DeviceState::Refused,
       67,
       "no such device: /dev/sdz"},
      {"fixed disk",
       "C:",
       {},
       false,
       DeviceState::Refused,
       67,
       "C: is a fixed disk: refused without --allow-fixed-disk"},
      {"no right to open",
       "F:",
       {},
       false,
       DeviceState::Refused,
       68,
       "F: cannot be opened: opening a volume"},
      {"identity mismatch", "E:", other, true, DeviceState::Refused, 66,
       "E: is \"ACME Flash Stick 1.20\", not \"ACME:Other Stick\""},
      {"identity mismatch, skipped", "E:", skip, true, DeviceState::Skipped, 66, "E: is "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.Reset();
    machine_.AddDrive('C', DRIVE_FIXED);
    machine_.AddDrive('E', DRIVE_REMOVABLE);
    machine_.AddDrive('F', DRIVE_REMOVABLE, false);
    if (c.inquirySent)
      machine_.Expect({Inquiry()});
    else
      machine_.Expect({});
    const DeviceRun run = Prepare(c.device, c.options);
    EXPECT_EQ(run.state, c.state);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.reason.rfind(c.reason, 0), 0u) << run.reason;
    EXPECT_EQ(run.handle.Get(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(machine_.OpenHandles().empty());
    EXPECT_EQ(machine_.Unmet(), std::vector<std::string>{});
  }
}

// Only a removable drive is flashed without a flag; a fixed disk and a CD-ROM drive
// each need their own, and the other kinds are never flashed, whatever is allowed.
TEST_F(FlashSessionTest, EachDriveKindIsRefusedUnlessItsOwnFlagAllowsIt) {
  FlashOptions fixedAllowed;
  fixedAllowed.allowFixedDisk = true;
  FlashOptions cdromAllowed;
  cdromAllowed.allowCdrom = true;
  FlashOptions everything = fixedAllowed;
  everything.allowCdrom = true;
  everything.allowMounted = true;
  struct Case {
    const char* name;
    UINT driveType;
    FlashOptions options;
    const char* refusal;  // nullptr: the device is Ready
  };
  const Case cases[] = {
      {"removable", DRIVE_REMOVABLE, {}, nullptr},
      {"fixed disk", DRIVE_FIXED, {}, "G: is a fixed disk: refused without --allow-fixed-disk"},
      {"fixed disk, allowed", DRIVE_FIXED, fixedAllowed, nullptr},
      {"fixed disk, CD-ROM drives allowed", DRIVE_FIXED, cdromAllowed,
       "G: is a fixed disk: refused without --allow-fixed-disk"},
      {"CD-ROM", DRIVE_CDROM, {}, "G: is a CD-ROM drive: refused without --allow-cdrom"},
      {"CD-ROM, fixed disks allowed", DRIVE_CDROM, fixedAllowed,
       "G: is a CD-ROM drive: refused without --allow-cdrom"},
      {"CD-ROM, allowed", DRIVE_CDROM, cdromAllowed, nullptr},
      {"network drive", DRIVE_REMOTE, everything, "G: is a network drive: never flashed"},
      {"RAM disk", DRIVE_RAMDISK, everything, "G: is a RAM disk: never flashed"},
      {"no root directory", DRIVE_NO_ROOT_DIR, everything,
       "G: has no root directory (no volume is on it): never flashed"},
      {"unknown type", DRIVE_UNKNOWN, everything, "G: is of unknown kind: never flashed"},
      {"a type beyond the known ones", 7, everything, "G: is of unknown kind: never flashed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.Reset();
    machine_.AddDrive('G', c.driveType);
    if (c.refusal == nullptr)
      machine_.Expect({Inquiry()});
    else
      machine_.Expect({});
    DeviceRun run = Prepare("G:", c.options);
    if (c.refusal == nullptr) {
      EXPECT_EQ(run.state, DeviceState::Ready) << run.reason;
      run.handle.Close();
    } else {
      EXPECT_EQ(run.state, DeviceState::Refused);
      EXPECT_EQ(run.exitCode, ExitNumber(ExitCode::TargetRefused));
      EXPECT_EQ(run.reason.rfind(c.refusal, 0), 0u) << run.reason;
      EXPECT_EQ(run.handle.Get(), INVALID_HANDLE_VALUE);
    }
    EXPECT_TRUE(machine_.OpenHandles().empty());
    EXPECT_EQ(machine_.Unmet(), std::vector<std::string>{});
  }
}

// A drive letter the window never lists is refused with that reason, also when the
// machine has it: nothing is opened.
TEST_F(FlashSessionTest, LettersOutsideTheWindowsListAreRefusedWithTheReason) {
  for (char letter : {'A', 'B', 'Z'}) {
    SCOPED_TRACE(letter);
    machine_.Reset();
    machine_.AddDrive(letter, DRIVE_REMOVABLE);
    machine_.Expect({});
    const DeviceRun run = Prepare(std::string(1, letter) + ":");
    EXPECT_EQ(run.state, DeviceState::Refused);
    EXPECT_EQ(run.exitCode, ExitNumber(ExitCode::TargetRefused));
    EXPECT_EQ(run.reason, std::string(1, letter) +
                              ": is not one of the drives updatefw flashes: it takes C: to Y:, the "
                              "drives the window lists");
    EXPECT_TRUE(machine_.OpenHandles().empty());
    EXPECT_TRUE(machine_.Requests().empty());
  }
}

TEST_F(FlashSessionTest, ReadyDeviceIsIdentifiedAndGetsTheWholeSequence) {
  std::vector<sim::ScriptRow> rows = {Inquiry()};
  for (int number = 1; number <= kUpdateStepCount; ++number)
    rows.push_back({"", sim::Answer::Good()});
  machine_.Expect(rows);
  FlashOptions options;
  options.expect = " acme : FLASH STICK ";
  std::vector<DeviceRun> runs;
  runs.push_back(Prepare("e", options));
  ASSERT_EQ(runs[0].state, DeviceState::Ready) << runs[0].reason;
  EXPECT_EQ(runs[0].identity.Describe(), "ACME Flash Stick 1.20");
  EXPECT_TRUE(runs[0].identity.removable);

  RecordedEvents events;
  SendToDevices(runs, FwBlocks, options, events, *catalog_);

  EXPECT_EQ(runs[0].state, DeviceState::Flashed);
  EXPECT_EQ(runs[0].exitCode, 0);
  EXPECT_EQ(runs[0].failedStep, 0);
  ASSERT_EQ(events.steps.size(), 35u);
  EXPECT_EQ(events.steps[16].cdbHex, "d10d0000000000000000000000000000");
  EXPECT_EQ(events.steps[16].dataLength, 4096);
  EXPECT_EQ(events.steps[0].dataLength, 0);
  ASSERT_EQ(runs[0].log.size(), 34u);  // the 32 bank lines, an empty line, the success line
  EXPECT_EQ(runs[0].log.back(), "Download Firmware Code success!!!");
  EXPECT_EQ(events.lines, runs[0].log);
  EXPECT_EQ(machine_.Requests().size(), 36u);
  EXPECT_TRUE(machine_.OpenHandles().empty());  // closed when done
  EXPECT_EQ(machine_.Unmet(), std::vector<std::string>{});
}

// A failed command: the step, its class and exit code, the sense decoded, and what
// the device's state probably is; nothing is sent after it.
TEST_F(FlashSessionTest, FailedCommandIsReportedWithItsClass) {
  const std::vector<uint8_t> notReady = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01};
  const std::vector<uint8_t> invalidOpcode = {0x70, 0, 0x05, 0, 0, 0,    0,
                                              10,   0, 0,    0, 0, 0x20, 0x00};
  const std::vector<uint8_t> invalidField = {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0};
  struct Case {
    const char* name;
    int failAt;
    sim::Answer answer;
    int exitCode;
    const char* summaryStart;
    bool partlyWritten;
  };
  const Case cases[] = {
      {"not ready at 0xDF", 1, sim::Answer::CheckCondition(notReady), 2,
       "CHECK CONDITION, Not Ready: ", false},
      {"invalid opcode at 0xDA", 2, sim::Answer::CheckCondition(invalidOpcode), 9,
       "CHECK CONDITION, Illegal Request: ", false},
      {"invalid field, descriptor sense", 17, sim::Answer::CheckCondition(invalidField), 5,
       "CHECK CONDITION, Illegal Request: ", true},
      {"busy", 4, sim::Answer::Status(0x08), 26, "BUSY", true},
      {"reservation conflict", 3, sim::Answer::Status(0x18), 24, "RESERVATION CONFLICT", false},
      {"task set full", 35, sim::Answer::Status(0x28), 27, "TASK SET FULL", true},
      {"time-out", 20, sim::Answer::CallFails(121), 33, "the call failed: ERROR_SEM_TIMEOUT (121)",
       true},
      {"call fails", 5, sim::Answer::CallFails(), 99, "the call failed: ERROR_IO_DEVICE (1117)",
       true},
      {"no byte count", 6, sim::Answer::ByteCountUnset(), 97, "the response failed sanity checks",
       true},
      {"other status", 7, sim::Answer::Status(0x3E), 99, "status 0x3e", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.Reset();
    machine_.AddDrive('E', DRIVE_REMOVABLE);
    std::vector<sim::ScriptRow> rows = {Inquiry()};
    for (int number = 1; number < c.failAt; ++number) rows.push_back({"", sim::Answer::Good()});
    rows.push_back({"", c.answer});
    machine_.Expect(rows);
    std::vector<DeviceRun> runs;
    runs.push_back(Prepare("E:"));
    ASSERT_EQ(runs[0].state, DeviceState::Ready);
    RecordedEvents events;
    SendToDevices(runs, FwBlocks, {}, events, *catalog_);
    machine_.SetArrivalHook(nullptr);  // it points at this iteration's events

    const DeviceRun& run = runs[0];
    EXPECT_EQ(run.state, DeviceState::Failed);
    EXPECT_EQ(run.failedStep, c.failAt);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.reason.rfind(c.summaryStart, 0), 0u) << run.reason;
    EXPECT_EQ(run.DeviceStateAdvice().find("partly written") != std::string::npos, c.partlyWritten);
    EXPECT_EQ(machine_.Requests().size(),
              static_cast<std::size_t>(1 + c.failAt));  // INQUIRY + steps
    ASSERT_EQ(events.steps.size(), static_cast<std::size_t>(c.failAt));
    EXPECT_FALSE(events.steps.back().accepted);
    EXPECT_EQ(machine_.Unmet(), std::vector<std::string>{});
  }
}

TEST_F(FlashSessionTest, FailureSenseIsDecodedWithItsBytes) {
  const std::vector<uint8_t> sense = {0x70, 0, 0x05, 0,    0,    0, 0, 10, 0,
                                      0,    0, 0,    0x24, 0x00, 0, 0, 0,  0};
  std::vector<sim::ScriptRow> rows = {Inquiry(), {"DF", sim::Answer::CheckCondition(sense)}};
  machine_.Expect(rows);
  std::vector<DeviceRun> runs;
  runs.push_back(Prepare("E:"));
  RecordedEvents events;
  SendToDevices(runs, FwBlocks, {}, events, *catalog_);
  const CommandFailure& failure = runs[0].failure;
  EXPECT_TRUE(failure.hasSense);
  EXPECT_EQ(failure.sense.responseCode, 0x70);
  EXPECT_EQ(failure.sense.key, 0x05);
  EXPECT_EQ(failure.sense.asc, 0x24);
  EXPECT_EQ(failure.sense.ascq, 0x00);
  // The driver passes on 24 of the sense bytes; all 18 the device sent are shown.
  EXPECT_EQ(failure.senseHex, "70 00 05 00 00 00 00 0a 00 00 00 00 24 00 00 00 00 00");
}

TEST(DeviceIdentityTest, MatchingIsTrimmedCaseInsensitiveAndByField) {
  DeviceIdentity identity;
  identity.answered = true;
  identity.vendor = "ACME";
  identity.product = "Flash Stick";
  identity.revision = "1.20";
  struct Row {
    const char* expected;
    bool matches;
  };
  const Row rows[] = {
      {"ACME", true},
      {"acme", true},
      {" ACME ", true},
      {"ACME:flash stick", true},
      {"ACME:Flash Stick:1.20", true},
      {"::1.20", false},  // an empty field is refused, never a match of anything
      {"ACM", false},
      {"ACME:Flash", false},
      {"ACME:Flash Stick:1.2", false},
      {"ACME:Flash Stick:1.20:x", false},
      {"OTHER", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IdentityMatches(identity, row.expected), row.matches) << row.expected;
  }
  identity.answered = false;
  EXPECT_FALSE(IdentityMatches(identity, "ACME"));
}

// An expectation that names nothing would match every device: it is refused (the
// command line says so), and it matches no device should one get through.
TEST(DeviceIdentityTest, BlankOrMalformedExpectationsAreProblemsAndMatchNothing) {
  DeviceIdentity identity;
  identity.answered = true;
  identity.vendor = "ACME";
  identity.product = "Flash Stick";
  identity.revision = "1.20";
  struct Row {
    const char* expected;
    const char* problem;  // a part of it; "" for a sound expectation
  };
  const Row rows[] = {
      {"", "names no vendor, product or revision"},
      {"   ", "names no vendor, product or revision"},
      {":", "names no vendor, product or revision"},
      {"::", "names no vendor, product or revision"},
      {" : \t: ", "names no vendor, product or revision"},
      {"ACME:Flash Stick:1.20:x", "has 4 fields"},
      {":::", "has 4 fields"},
      {"ACMEACME9", "the vendor 'ACMEACME9' is longer than the 8 characters"},
      {"ACME:Flash Stick Extra Long:1.20",
       "the product 'Flash Stick Extra Long' is longer than the 16"},
      {"ACME::1.200", "the revision '1.200' is longer than the 4"},
      // An empty field would match anything there: "$VENDOR:$PRODUCT" with one unset.
      {":Flash Stick", "the vendor is empty"},
      {"::1.20", "the vendor is empty"},
      {"ACME:", "the product is empty"},
      {"ACME: :1.20", "the product is empty"},
      {"ACME:Flash Stick:", "the revision is empty"},
      {"ACME", ""},
      {"ACME:Flash Stick", ""},
      {"ACMEACME:Flash Stick 1234:1.20", ""},  // each field at its full width
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    const std::string problem = ExpectationProblem(row.expected);
    if (*row.problem == 0) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
      EXPECT_FALSE(IdentityMatches(identity, row.expected));
    }
  }
}

// The checks of many devices each wait for their own device only: the INQUIRYs are in
// the machine at once, at most jobs of them, and the runs keep the targets' order.
// They overlap only if every worker sends its INQUIRY before the first is answered: on
// a machine too busy for that within the latency, fewer overlap and the run is tried
// again with a longer one. More than jobs at once is a fault at any latency.
TEST_F(FlashSessionTest, ManyDevicesAreCheckedAtOnceWithinTheJobLimit) {
  const std::string letters = "GHIJ";
  for (int jobs : {0, 2}) {
    SCOPED_TRACE(jobs);
    const int expected = jobs == 0 ? 4 : jobs;
    const unsigned latencies[] = {20, 100, 400};
    for (unsigned latencyMs : latencies) {
      SCOPED_TRACE(latencyMs);
      machine_.Reset();
      machine_.AddDrive('C', DRIVE_FIXED);
      sim::DeviceBehaviour slow;
      slow.latencyMs = latencyMs;
      for (char letter : letters) {
        machine_.AddDrive(letter, DRIVE_REMOVABLE);
        machine_.SetDeviceBehaviour(letter, slow);
      }
      std::vector<FlashTarget> targets = {catalog_->Find("C:")};  // refused: nothing sent
      for (char letter : letters) targets.push_back(catalog_->Find(std::string(1, letter) + ":"));
      FlashOptions options;
      options.jobs = jobs;

      std::vector<DeviceRun> runs = PrepareDevices(*catalog_, targets, options);

      ASSERT_EQ(runs.size(), targets.size());
      EXPECT_EQ(runs[0].target.name, "C:");
      EXPECT_EQ(runs[0].state, DeviceState::Refused);
      for (std::size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].target.name, targets[i].name);
        EXPECT_EQ(runs[i].state, DeviceState::Ready) << runs[i].reason;
        EXPECT_EQ(machine_.RequestsOn(runs[i].target.name[0]).size(), 1u);  // INQUIRY only
        runs[i].handle.Close();
      }
      const int concurrent = machine_.MaxConcurrentRequests();
      ASSERT_LE(concurrent, expected);
      if (concurrent == expected || latencyMs == latencies[2]) {
        EXPECT_EQ(concurrent, expected);
        break;
      }
    }
  }
}

// Told to stop while step n is in flight (as a signal does): step n completes, nothing
// after it is sent and no line is written for it; the record says how far the device
// got and whether a firmware block reached it (block 0 is step 3).
TEST_F(FlashSessionTest, StopLetsTheCommandInFlightFinishAndSendsNothingAfterIt) {
  struct Row {
    int stopAt;
    bool partlyWritten;
    const char* lastLine;
  };
  for (const Row& row : {Row{10, true, "Download Bank 6..."}, Row{2, false, ""}, Row{3, true, ""},
                         Row{35, false, "Download Firmware Code success!!!"}}) {
    SCOPED_TRACE(row.stopAt);
    machine_.Reset();
    machine_.AddDrive('E', DRIVE_REMOVABLE);
    sim::DeviceBehaviour slow;
    slow.latencyMs = 5;
    machine_.SetDeviceBehaviour('E', slow);
    RecordedEvents events;
    machine_.SetArrivalHook([&](char, int number) {
      if (number == row.stopAt) events.stop = true;
    });
    std::vector<DeviceRun> runs;
    runs.push_back(Prepare("E:"));
    ASSERT_EQ(runs[0].state, DeviceState::Ready) << runs[0].reason;

    SendToDevices(runs, FwBlocks, {}, events, *catalog_);
    machine_.SetArrivalHook(nullptr);  // it points at this iteration's events

    const DeviceRun& run = runs[0];
    const std::size_t downloads = machine_.RequestsOn('E').size() - 1;  // less INQUIRY
    EXPECT_EQ(downloads, static_cast<std::size_t>(row.stopAt));
    EXPECT_EQ(events.steps.size(), static_cast<std::size_t>(row.stopAt));
    EXPECT_TRUE(events.steps.back().accepted);
    EXPECT_EQ(run.log.empty() ? std::string() : run.log.back(), row.lastLine);
    EXPECT_TRUE(machine_.OpenHandles().empty());
    if (row.stopAt == kUpdateStepCount) {  // the last command was the one in flight
      EXPECT_EQ(run.state, DeviceState::Flashed);
      continue;
    }
    EXPECT_EQ(run.state, DeviceState::Interrupted);
    EXPECT_EQ(run.exitCode, ExitNumber(ExitCode::Interrupted));
    EXPECT_EQ(run.lastStep, row.stopAt);
    EXPECT_EQ(run.failedStep, 0);
    EXPECT_EQ(run.PartlyWritten(), row.partlyWritten);
    EXPECT_NE(run.reason.find("after step " + std::to_string(row.stopAt) + "/35"),
              std::string::npos)
        << run.reason;
    EXPECT_NE(
        run.DeviceStateAdvice().find(row.partlyWritten ? "partly written" : "nothing was written"),
        std::string::npos)
        << run.DeviceStateAdvice();
  }
}

// Many devices told to stop once the first of them has step 10 in flight: every device
// completes the command it has in flight and gets no other (so none passes step 10),
// and a device still waiting for a worker is not started at all.
TEST_F(FlashSessionTest, StopEndsEveryDeviceAfterItsCommandInFlight) {
  const std::string letters = "GHIJ";
  for (int jobs : {0, 2}) {
    SCOPED_TRACE(jobs);
    machine_.Reset();
    sim::DeviceBehaviour slow;
    slow.latencyMs = 5;
    std::vector<FlashTarget> targets;
    for (char letter : letters) {
      machine_.AddDrive(letter, DRIVE_REMOVABLE);
      machine_.SetDeviceBehaviour(letter, slow);
      targets.push_back(catalog_->Find(std::string(1, letter) + ":"));
    }
    RecordedEvents events;
    machine_.SetArrivalHook([&](char, int number) {
      if (number == 10) events.stop = true;
    });
    FlashOptions options;
    options.jobs = jobs;
    std::vector<DeviceRun> runs = PrepareDevices(*catalog_, targets, options);

    SendToDevices(runs, FwBlocks, options, events, *catalog_);
    machine_.SetArrivalHook(nullptr);  // it points at this iteration's events

    for (const DeviceRun& run : runs) {
      SCOPED_TRACE(run.target.name);
      EXPECT_EQ(run.state, DeviceState::Interrupted);
      EXPECT_LE(run.lastStep, 10);
      // Every command that went out completed and was accepted: nothing was cut off.
      EXPECT_EQ(machine_.RequestsOn(run.target.name[0]).size() - 1,
                static_cast<std::size_t>(run.lastStep));
    }
    // With two workers, G and H are taken first; I and J wait for a worker that is
    // free only when a device is done.
    if (jobs == 2) {
      EXPECT_EQ(runs[2].lastStep, 0);
      EXPECT_EQ(runs[3].lastStep, 0);
      EXPECT_NE(runs[2].reason.find("before the first command"), std::string::npos)
          << runs[2].reason;
    }
    EXPECT_EQ(events.finished.size(), 4u);
    EXPECT_TRUE(machine_.OpenHandles().empty());
  }
}

// The volume is locked and dismounted before anything is sent and unlocked after the
// last command, on the handle the commands go through; a volume in use by another
// program is refused with what to do, after the lock was tried as often as the policy
// says, and gets nothing, not even INQUIRY; --no-lock sends without the lock.
TEST_F(FlashSessionTest, VolumeIsLockedForTheFlashAndAVolumeInUseIsRefused) {
  FlashOptions quick;
  quick.lock.attempts = 3;
  quick.lock.retryMilliseconds = 0;
  {
    std::vector<DeviceRun> runs;
    runs.push_back(Prepare("E:", quick));
    RecordedEvents events;
    SendToDevices(runs, FwBlocks, quick, events, *catalog_);
    EXPECT_EQ(runs[0].state, DeviceState::Flashed) << runs[0].reason;
    EXPECT_EQ(machine_.VolumeRequestsOn('E'),
              (std::vector<std::string>{"FSCTL_LOCK_VOLUME", "FSCTL_DISMOUNT_VOLUME",
                                        "FSCTL_UNLOCK_VOLUME"}));
    // In the order of the calls: locked and dismounted before INQUIRY, unlocked after
    // the last bank and before the handle is closed.
    std::vector<std::string> order;
    for (const std::string& call : machine_.Calls()) {
      const std::size_t fsctl = call.find("FSCTL_");
      if (fsctl != std::string::npos)
        order.push_back(call.substr(fsctl, call.find(' ', fsctl) - fsctl));
      else if (call.find(" 12 00 00 00 24") != std::string::npos)
        order.push_back("INQUIRY");
      else if (call.find(" DF 00") != std::string::npos)
        order.push_back("DF");
      else if (call.find(" D1 1F") != std::string::npos)
        order.push_back("D1 1F");
      else if (call.rfind("CloseHandle", 0) == 0)
        order.push_back("CloseHandle");
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"FSCTL_LOCK_VOLUME", "FSCTL_DISMOUNT_VOLUME", "INQUIRY",
                                        "DF", "D1 1F", "FSCTL_UNLOCK_VOLUME", "CloseHandle"}));
    EXPECT_FALSE(machine_.VolumeLocked('E'));
  }
  machine_.Reset();
  machine_.AddDrive('E', DRIVE_REMOVABLE);
  machine_.SetInUse('E', true);
  {
    std::vector<DeviceRun> runs;
    runs.push_back(Prepare("E:", quick));
    RecordedEvents events;
    SendToDevices(runs, FwBlocks, quick, events, *catalog_);
    EXPECT_EQ(runs[0].state, DeviceState::Refused);
    EXPECT_EQ(runs[0].exitCode, 67);
    EXPECT_NE(runs[0].reason.find("E: is in use by another program"), std::string::npos)
        << runs[0].reason;
    EXPECT_NE(runs[0].reason.find("close the programs using the drive"), std::string::npos)
        << runs[0].reason;
    EXPECT_TRUE(machine_.ConversationOn('E').empty());  // not even INQUIRY
    EXPECT_EQ(machine_.VolumeRequestsOn('E'),
              std::vector<std::string>(3, "FSCTL_LOCK_VOLUME -> failed"));
    EXPECT_TRUE(machine_.OpenHandles().empty());
  }
  {
    FlashOptions noLock = quick;
    noLock.noLock = true;
    std::vector<DeviceRun> runs;
    runs.push_back(Prepare("E:", noLock));
    RecordedEvents events;
    SendToDevices(runs, FwBlocks, noLock, events, *catalog_);
    EXPECT_EQ(runs[0].state, DeviceState::Flashed) << runs[0].reason;
    EXPECT_EQ(machine_.VolumeRequestsOn('E'),
              std::vector<std::string>(3, "FSCTL_LOCK_VOLUME -> failed"));
  }
}

// A second program cannot lock a volume the first holds, until the first's handle is closed.
TEST_F(FlashSessionTest, LockedVolumeRefusesAnotherLockUntilReleased) {
  const HANDLE first = machine_.OpenDevice('E');
  const HANDLE second = machine_.OpenDevice('E');
  LockPolicy once;
  once.attempts = 1;
  ExclusiveHold held = LockAndDismountVolume(first, "E:", once);
  ASSERT_TRUE(held.held) << held.refusal;
  EXPECT_TRUE(machine_.VolumeLocked('E'));
  const ExclusiveHold refused = LockAndDismountVolume(second, "E:", once);
  EXPECT_FALSE(refused.held);
  EXPECT_NE(refused.refusal.find("in use by another program"), std::string::npos)
      << refused.refusal;
  held.held.reset();
  EXPECT_FALSE(machine_.VolumeLocked('E'));
  EXPECT_TRUE(LockAndDismountVolume(second, "E:", once).held);
  CloseHandle(first);
  CloseHandle(second);
}

}  // namespace
