// The simulated machine serving several devices at once, each on its own thread and
// handle, as the parallel flashing does. Built under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedRun.h"
#include "platform/vcl/Classes.h"
#include "sim/MachineDescription.h"

namespace {

HANDLE OpenVolume(char letter) {
  const std::string path = std::string("\\\\.\\") + letter + ":";
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

class ParallelDevicesTest : public ::testing::Test {
 protected:
  void TearDown() override { sim::Machine::Instance().Reset(); }
};

// Eight devices at once, one of them failing at step 12: each device receives its
// own sequence on its own handle, the failing one nothing after step 12.
TEST_F(ParallelDevicesTest, EightDevicesEachGetTheirOwnSequence) {
  const std::string letters = "EFGHIJKL";
  std::string description = "latency=1,fail-at=12@G:,sense=05/24/00@G:,drives=";
  for (char letter : letters) description += std::string(1, letter) + ":removable,";
  description.pop_back();
  sim::ApplyMachineDescription(sim::ParseMachineDescription(description));
  const DistinctBlocks blocks;

  struct Worker {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int failedStep = -1;
    RecordingObserver observer;
    TStringList log;
  };
  std::vector<Worker> workers(letters.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    threads.emplace_back([&, i] {
      Worker& worker = workers[i];
      worker.handle = OpenVolume(letters[i]);
      if (worker.handle == INVALID_HANDLE_VALUE) return;
      worker.failedStep =
          SendDownloadSequence(worker.handle, blocks.bytes, worker.log, &worker.observer);
      CloseHandle(worker.handle);
    });
  }
  for (std::thread& thread : threads) thread.join();

  sim::Machine& machine = sim::Machine::Instance();
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const char letter = letters[i];
    SCOPED_TRACE(std::string(1, letter) + ":");
    const Worker& worker = workers[i];
    ASSERT_NE(worker.handle, INVALID_HANDLE_VALUE);
    const int expectedFailure = letter == 'G' ? 12 : 0;
    EXPECT_EQ(worker.failedStep, expectedFailure);
    ExpectFirstSteps(machine.RequestsOn(letter), expectedFailure == 0 ? kUpdateStepCount : 12,
                     worker.handle, blocks);
    if (letter == 'G') {
      const PassThroughResult& last = worker.observer.done.back().result;
      EXPECT_EQ(last.scsiStatus, 0x02);
      EXPECT_EQ(std::vector<uint8_t>(last.sense, last.sense + 18),
                sim::FixedFormatSense(0x05, 0x24, 0x00));
    }
  }
  EXPECT_EQ(machine.Requests().size(), 7u * kUpdateStepCount + 12u);
  EXPECT_TRUE(machine.OpenHandles().empty());
  EXPECT_TRUE(machine.Unmet().empty());
}

// A slow device does not hold the others up: while F's request takes its time, E's is
// answered, and both were in the machine at once. F's latency only has to outlast E's
// one request; on a machine too busy for that, F's request ends first and the run is
// tried again with a longer one (a machine that holds E up fails all three).
TEST_F(ParallelDevicesTest, ASlowDeviceDoesNotHoldTheOthersUp) {
  sim::Machine& machine = sim::Machine::Instance();
  int slowFailed = -1;
  int fastFailed = -1;
  bool answeredWhileSlowInFlight = false;
  int concurrent = 0;
  for (unsigned latencyMs : {50u, 200u, 1000u}) {
    SCOPED_TRACE(latencyMs);
    sim::ApplyMachineDescription(sim::ParseMachineDescription(
        "drives=E:removable,F:removable,latency=" + std::to_string(latencyMs) + "@F:"));
    HANDLE e = OpenVolume('E');
    HANDLE f = OpenVolume('F');
    std::atomic<bool> slowDone{false};
    std::thread slow([&] {
      slowFailed = SendInitialCmd(f, 0xDF);
      slowDone = true;
    });
    // F's request is recorded on arrival, before its latency.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (machine.RequestsOn('F').empty() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::yield();

    fastFailed = SendInitialCmd(e, 0xDF);
    answeredWhileSlowInFlight = !slowDone.load();
    concurrent = machine.MaxConcurrentRequests();
    slow.join();
    if (answeredWhileSlowInFlight && concurrent == 2) break;
  }
  EXPECT_EQ(fastFailed, 0);
  EXPECT_EQ(slowFailed, 0);
  EXPECT_TRUE(answeredWhileSlowInFlight);
  EXPECT_EQ(concurrent, 2);

  machine.Reset();
  EXPECT_EQ(machine.MaxConcurrentRequests(), 0);
}

}  // namespace
