// updatefw flash told to stop by a signal (Ctrl+C on Windows) while a command is in
// flight on the simulated machine: the command completes, nothing after it is sent,
// and the report, the log and the JSON say how far each device got.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "CliRun.h"
#include "SimulatedOpcodes.h"
#include "TestFiles.h"
#include "cli/Interruption.h"
#include "sim/SimMachine.h"

namespace {

using clitest::Opcodes;
using clitest::Result;
using clitest::Updatefw;

const std::string kSample = UPDATEFW_SAMPLE_HEX;

sim::Machine& machine() { return sim::Machine::Instance(); }

// What a user's Ctrl+C does, through the process's own handler.
void PressCtrlC() {
#if defined(_WIN32)
  cli::Interruption::Deliver(CTRL_C_EVENT);
#else
  std::raise(SIGINT);
#endif
}

// Interrupts the flash while the numbered download command is in flight on letter's
// device (times: how many signals), for as long as it lives.
class InterruptAt {
 public:
  InterruptAt(int step, int times = 1, char letter = 0) {
    machine().SetArrivalHook([=](char arrived, int number) {
      if (number != step || (letter != 0 && arrived != letter)) return;
      for (int i = 0; i < times; ++i) PressCtrlC();
    });
  }
  ~InterruptAt() { machine().SetArrivalHook(nullptr); }
};

std::vector<std::string> SequenceUpTo(int step) {
  std::vector<std::string> sequence = {"12 00", "DF 00", "DA 00", "D0 00"};
  char cdb[8];
  for (int bank = 0; bank < 32; ++bank) {
    std::snprintf(cdb, sizeof cdb, "D1 %02X", bank);
    sequence.push_back(cdb);
  }
  sequence.resize(static_cast<std::size_t>(step) + 1);
  return sequence;
}

std::string Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos ? "" : "missing \"" + part + "\" in:\n" + text;
}

TEST(Interruption, SignalAtStepTenLetsItFinishAndTheReportLogAndExitSaySo) {
  testfiles::TempDir dir;
  const std::string log = dir.File("flash.log");
  Result result;
  {
    InterruptAt signal(10);
    result =
        Updatefw({"--simulate=latency=5", "flash", kSample, "-d", "E:", "--yes", "--log", log});
  }
  EXPECT_EQ(result.code, 71) << result.err;
  EXPECT_EQ(Opcodes('E'), SequenceUpTo(10));
  EXPECT_TRUE(machine().OpenHandles().empty());
  for (const char* part :
       {"updatefw: interrupted (",
        "updatefw: interrupted after step 10/35 completed: nothing more was sent to E:\n",
        "  the firmware is partly written: the device must get a complete update before it is "
        "used\n"}) {
    EXPECT_EQ(Contains(result.err, part), "");
  }
  EXPECT_EQ(result.LastLine().rfind("exit 71: interrupted", 0), 0u) << result.err;

  std::string text = testfiles::ReadBytes(log);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  // The command in flight is in the log before it went out, its outcome after it.
  EXPECT_EQ(Contains(text, "\nDownload Bank 6...\nsending step 10/35 (0xD1 bank 6)\n"), "");
  EXPECT_EQ(Contains(text, "\nsent step 10/35 (0xD1 bank 6): accepted ("), "");
  EXPECT_EQ(Contains(text, "the command in flight on each device is being finished"), "");
  EXPECT_EQ(Contains(text, "interrupted after step 10/35 completed"), "");
  EXPECT_EQ(text.find("step 11/35"), std::string::npos) << text;
  EXPECT_EQ(text.find("Download Bank 7..."), std::string::npos) << text;
  EXPECT_EQ(text.find("Download Firmware Code success!!!"), std::string::npos) << text;
}

// Before step 3 no firmware block went out: the result says nothing was written.
TEST(Interruption, SignalBeforeTheFirstBlockMeansNothingWasWritten) {
  Result result;
  {
    InterruptAt signal(2);
    result = Updatefw({"--simulate=latency=5", "flash", kSample, "-d", "E:", "--yes", "--json"});
  }
  EXPECT_EQ(result.code, 71) << result.err;
  EXPECT_EQ(Opcodes('E'), SequenceUpTo(2));
  const std::vector<nlohmann::json> objects = result.Objects();
  ASSERT_EQ(objects.size(), 3u) << result.out;  // two steps and the result
  EXPECT_EQ(objects[1]["step"], 2);
  const nlohmann::json& last = objects.back();
  EXPECT_EQ(last["type"], "result");
  EXPECT_EQ(last["state"], "interrupted");
  EXPECT_EQ(last["ok"], false);
  EXPECT_EQ(last["exit_code"], 71);
  EXPECT_EQ(last["exit_name"], "interrupted");
  EXPECT_EQ(last["last_step"], 2);
  EXPECT_EQ(last["written"], "nothing");
  EXPECT_TRUE(last["failed_step"].is_null());
  EXPECT_EQ(Contains(last["device_state"].get<std::string>(), "nothing was written"), "");
  // The err stream says it too, for whoever keeps only the JSON.
  EXPECT_EQ(Contains(result.err, "updatefw: interrupted ("), "");
}

// A second Ctrl+C says that the commands in flight are being finished and how long
// that may take; it does not end the process.
TEST(Interruption, SecondSignalSaysWhatIsAwaitedAndEndsNothing) {
  Result result;
  {
    InterruptAt signal(10, 2);
    result = Updatefw({"--simulate=latency=5", "flash", kSample, "-d", "E:", "--yes"});
  }
  EXPECT_EQ(result.code, 71) << result.err;
  EXPECT_EQ(Opcodes('E'), SequenceUpTo(10));
  EXPECT_EQ(Contains(result.err, "updatefw: still finishing the commands in flight ("), "");
  EXPECT_EQ(Contains(result.err, "time-out of 4000 s"), "");
}

// Many devices: each completes the command it has in flight and gets no other; the
// command's code is the interruption's, each device's result says how far it got.
TEST(Interruption, EveryDeviceStopsAfterItsCommandInFlight) {
  Result result;
  {
    InterruptAt signal(10, 1, 'E');
    result = Updatefw({"--simulate=drives=E:removable,F:removable,G:removable,latency=5", "flash",
                       kSample, "--all-removable", "--yes", "--json"});
  }
  EXPECT_EQ(result.code, 71) << result.err;
  int results = 0;
  for (const nlohmann::json& object : result.Objects()) {
    if (object["type"] == "summary") {
      EXPECT_EQ(object["interrupted"], 3);
      EXPECT_EQ(object["exit_code"], 71);
    }
    if (object["type"] != "result") continue;
    ++results;
    const std::string device = object["device"];
    SCOPED_TRACE(device);
    EXPECT_EQ(object["state"], "interrupted");
    const int last = object["last_step"];
    // Every command that went out completed: the device's requests end with the last step.
    EXPECT_EQ(Opcodes(device[0]), SequenceUpTo(last));
    if (device == "E:") {
      EXPECT_EQ(last, 10);
    }
  }
  EXPECT_EQ(results, 3);
}

}  // namespace

// A stop request ends the wait for a device to come back: the flash is complete, the
// wait is not, and the command ends at once with the interruption's code.
TEST(Interruption, SignalEndsTheWaitForTheDeviceToComeBack) {
  Result result;
  {
    InterruptAt signal(35);
    result = Updatefw({"--simulate=returns=no", "flash", kSample, "-d", "E:", "--yes",
                       "--return-timeout", "600"});
  }
  EXPECT_EQ(result.code, 71) << result.err;
  EXPECT_EQ(Contains(result.err,
                     "updatefw: the download was accepted; the wait for E: to come "
                     "back was stopped: run updatefw list to see its revision\n"),
            "");
  EXPECT_TRUE(machine().OpenHandles().empty());
}
