// updatefw watch, the flashing station, on the simulated machine: devices plugged in
// over time (arrive=), each flashed once per plugging through what flash does, the
// board's lines, the CSV report, and how the station ends (--count, --idle-exit,
// Ctrl+C). The station's own rules are also driven through the arrivals seam with
// events the test injects, as a platform's source would announce them.
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "CliRun.h"
#include "SimulatedOpcodes.h"
#include "TestFiles.h"
#include "cli/CsvReport.h"
#include "cli/DevicePlatform.h"
#include "cli/Interruption.h"
#include "cli/WatchBoard.h"
#include "cli/WatchCommand.h"
#include "sim/SimMachine.h"

namespace {

using clitest::Opcodes;
using clitest::Result;
using clitest::Updatefw;
using nlohmann::json;

const std::string kSample = UPDATEFW_SAMPLE_HEX;
const std::string kExpect = "SIMUL:FLASH DEVICE";

sim::Machine& machine() { return sim::Machine::Instance(); }

// RFC 4180, as a spreadsheet reads it: quoted fields may hold commas, doubled quotes
// and line ends; rows end in CR LF. Each row is a map from the header's names.
std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, inQuotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        inQuotes = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      EXPECT_TRUE(field.empty()) << "a quote inside an unquoted field at " << i;
      inQuotes = quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      quoted = false;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      quoted = false;
      ++i;
    } else {
      EXPECT_NE(c, '\n') << "a bare line feed at " << i;
      field += c;
    }
  }
  EXPECT_FALSE(inQuotes) << "an open quote at the end";
  EXPECT_TRUE(row.empty() && field.empty() && !quoted) << "the last row has no CR LF";
  std::vector<std::map<std::string, std::string>> records;
  if (rows.empty()) return records;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].size(), rows[0].size()) << "row " << r;
    std::map<std::string, std::string> record;
    for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c)
      record[rows[0][c]] = rows[r][c];
    records.push_back(record);
  }
  return records;
}

std::vector<std::string> HeaderOf(const std::string& text) {
  std::vector<std::string> names;
  std::stringstream line(text.substr(0, text.find("\r\n")));
  for (std::string name; std::getline(line, name, ',');) names.push_back(name);
  return names;
}

int Count(const std::vector<std::string>& items, const std::string& item) {
  return static_cast<int>(std::count(items.begin(), items.end(), item));
}

std::map<std::string, std::map<std::string, std::string>> ByDevice(
    const std::vector<std::map<std::string, std::string>>& rows) {
  std::map<std::string, std::map<std::string, std::string>> byDevice;
  for (const auto& row : rows) byDevice[row.at("device")] = row;
  return byDevice;
}

// C: a fixed disk from the start; E: to K: plugged in one after another: F: fails at
// step 12, G: is another product, H: restarts after its last command and comes back
// with the new revision.
const std::string kStation =
    "--simulate=drives=C:fixed,E:removable,F:removable,G:removable,H:removable,I:removable,"
    "J:removable,K:removable,latency=2,fail-at=12@F:,inquiry=OTHER:THING:2.00@G:,"
    "reenumerate=150@H:,revision-after=1.01@H:,arrive=20@E:,arrive=60@F:,arrive=100@G:,"
    "arrive=140@H:,arrive=180@I:,arrive=220@J:,arrive=260@K:";

TEST(Watch, EachDeviceGetsWhatItShouldOncePerPluggingWithItsLineAndRow) {
  testfiles::TempDir dir;
  const std::string report = dir.File("station.csv");
  const Result result = Updatefw({kStation, "watch", kSample, "--expect", kExpect, "--yes",
                                  "--count", "6", "--report", report, "--log-dir", dir.File("")});
  EXPECT_EQ(result.code, 69) << result.out << result.err;  // F: failed

  // Sent to exactly once each, the restarting H: too; never C: or G: but INQUIRY.
  for (char letter : {'E', 'F', 'H', 'I', 'J', 'K'})
    EXPECT_EQ(Count(Opcodes(letter), "DF 00"), 1) << letter;
  EXPECT_EQ(Count(Opcodes('H'), "D1 1F"), 1);
  EXPECT_EQ(Count(Opcodes('F'), "D1 08"), 1);  // step 12, refused
  EXPECT_EQ(Count(Opcodes('F'), "D1 09"), 0);
  EXPECT_TRUE(Opcodes('C').empty());
  EXPECT_EQ(Opcodes('G'), std::vector<std::string>{"12 00"});
  EXPECT_TRUE(machine().OpenHandles().empty());

  // One line per event, each with its port.
  for (const char* line :
       {"1-3  C:  fixed disk  refused: C: is a fixed disk", "1-5  E:  arrived (removable)\n",
        "1-5  E:  SIMUL FLASH DEVICE 1.00  flashing\n",
        "1-5  E:  SIMUL FLASH DEVICE 1.00  passed in ",
        "1-6  F:  SIMUL FLASH DEVICE 1.00  failed at step 12/35 (0xD1 bank 8): ",
        "1-7  G:  OTHER THING 2.00  refused: G: is \"OTHER THING 2.00\", not \"SIMUL:FLASH "
        "DEVICE\"\n",
        "1-8  H:  SIMUL FLASH DEVICE 1.00  passed in ", ", revision 1.00 -> 1.01\n",
        ", revision 1.00 -> 1.00 (the new revision is not yet seen)\n",
        "5 passed, 1 failed, 2 refused in "}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
  }
  EXPECT_EQ(result.out.find("1-8  H:  arrived", result.out.find("1-8  H:  arrived") + 1),
            std::string::npos)
      << "H: came back and was taken for a new plugging:\n"
      << result.out;

  const std::string text = testfiles::ReadBytes(report);
  EXPECT_EQ(HeaderOf(text), cli::ReportColumns());
  const auto rows = ReadCsv(text);
  ASSERT_EQ(rows.size(), 8u) << text;
  auto byDevice = ByDevice(rows);
  struct Expected {
    const char* device;
    const char* port;
    const char* result;
    const char* exitCode;
    const char* failedStep;
    const char* revisionAfter;
  };
  for (const Expected& expected : {Expected{"C:", "1-3", "refused", "67", "", ""},
                                   Expected{"E:", "1-5", "passed", "0", "", "1.00"},
                                   Expected{"F:", "1-6", "failed", "98", "12", ""},
                                   Expected{"G:", "1-7", "skipped", "66", "", ""},
                                   Expected{"H:", "1-8", "passed", "0", "", "1.01"},
                                   Expected{"K:", "1-11", "passed", "0", "", "1.00"}}) {
    SCOPED_TRACE(expected.device);
    const auto& row = byDevice[expected.device];
    EXPECT_EQ(row.at("port"), expected.port);
    EXPECT_EQ(row.at("result"), expected.result);
    EXPECT_EQ(row.at("exit_code"), expected.exitCode);
    EXPECT_EQ(row.at("failed_step"), expected.failedStep);
    EXPECT_EQ(row.at("revision_after"), expected.revisionAfter);
    EXPECT_EQ(row.at("firmware_sha256").size(), 64u);
    const bool sent = row.at("result") == "passed" || row.at("result") == "failed";
    EXPECT_EQ(row.at("sent_sha256").size(), sent ? 64u : 0u);
  }
  EXPECT_EQ(byDevice["E:"].at("serial"), "SIM5");
  EXPECT_EQ(byDevice["E:"].at("vendor"), "SIMUL");
  EXPECT_EQ(byDevice["E:"].at("product"), "FLASH DEVICE");
  EXPECT_EQ(byDevice["E:"].at("revision_before"), "1.00");
  // One log per device sent to and plugging: H:'s restart is in its one log.
  int logs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File(""))) {
    if (entry.path().extension() != ".log") continue;
    ++logs;
    const std::string log = testfiles::ReadBytes(entry.path().string());
    std::string first = log.substr(0, log.find('\n'));
    if (!first.empty() && first.back() == '\r') first.pop_back();  // a Windows text file
    EXPECT_EQ(first.rfind("updatefw ", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 6), " watch") << first;
    if (log.find("device: H:") != std::string::npos) {
      EXPECT_NE(log.find("H: is back, revision 1.00 -> 1.01"), std::string::npos) << log;
    }
  }
  EXPECT_EQ(logs, 6);
  // The reason with its quotes, as RFC 4180 quotes them, read back whole.
  EXPECT_EQ(byDevice["G:"].at("reason"), "G: is \"OTHER THING 2.00\", not \"SIMUL:FLASH DEVICE\"");
}

// Devices whose port the platform does not tell: two that share a serial are told
// apart by their names, each announced, flashed and reported on its own, never merged
// into one; one restarting under its own name while its twin is plugged in is still
// the same plugging. A device told apart by its name only says so at its arrival.
TEST(Watch, DevicesThatTheSerialCannotTellApartAreToldApartByName) {
  const std::string twins =
      "--simulate=drives=E:removable,F:removable,port=unknown@E:,port=unknown@F:,serial=X@E:,"
      "serial=X@F:,latency=2";
  const char* const kTwinNote =
      "  arrived (removable): told apart by its name only (serial X is shared with E:): a "
      "restart under another name looks like a new device\n";
  const struct {
    const char* what;
    std::string machine;
    std::vector<std::string> lines;  // in the output, each
  } rows[] = {
      {"F: plugged in after E: was flashed",
       twins + ",arrive=20@E:,arrive=400@F:",
       {"serial X  E:  arrived (removable)\n", std::string("F:  F:") + kTwinNote,
        "F:  F:  SIMUL FLASH DEVICE 1.00  passed in "}},
      {"F: plugged in while E: is flashed; E: restarts while F: is there",
       twins + ",arrive=20@E:,arrive=40@F:,reenumerate=300@E:,revision-after=1.01@E:",
       {std::string("F:  F:") + kTwinNote, "serial X  E:  SIMUL FLASH DEVICE 1.00  passed in ",
        "revision 1.00 -> 1.01\n"}},
      {"both there from the start",
       twins,
       {"E:  E:  arrived (removable): told apart by its name only (serial X is shared with F:)",
        "F:  F:  arrived (removable): told apart by its name only (serial X is shared with E:)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testfiles::TempDir dir;
    const std::string report = dir.File("station.csv");
    // --idle-exit: a station that merged the two would wait for a second device for ever.
    const Result result = Updatefw({row.machine, "watch", kSample, "--expect", kExpect, "--yes",
                                    "--count", "2", "--idle-exit", "2", "--report", report});
    EXPECT_EQ(result.code, 0) << result.out << result.err;
    for (char letter : {'E', 'F'}) EXPECT_EQ(Count(Opcodes(letter), "DF 00"), 1) << letter;
    for (const std::string& line : row.lines)
      EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    EXPECT_NE(result.out.find("2 passed, 0 failed, 0 refused"), std::string::npos) << result.out;
    const auto byDevice = ByDevice(ReadCsv(testfiles::ReadBytes(report)));
    ASSERT_EQ(byDevice.size(), 2u);
    EXPECT_EQ(byDevice.at("F:").at("result"), "passed");
  }

  // Neither port nor serial: the note at its arrival, in the text and the JSON.
  const std::string unknown = "--simulate=drives=E:removable,port=unknown@E:,serial=unknown@E:";
  const Result text =
      Updatefw({unknown, "watch", kSample, "--expect", kExpect, "--yes", "--count", "1"});
  EXPECT_NE(text.out.find("E:  E:  arrived (removable): told apart by its name only (no port "
                          "and no serial known): a restart under another name looks like a new "
                          "device\n"),
            std::string::npos)
      << text.out;
  const Result lines =
      Updatefw({unknown, "watch", kSample, "--expect", kExpect, "--yes", "--count", "1", "--json"});
  bool noted = false;
  for (const json& object : lines.Objects()) {
    if (object["type"] == "device" && object["event"] == "arrived")
      noted = object.value("note", "").find("no port and no serial known") != std::string::npos;
  }
  EXPECT_TRUE(noted) << lines.out;
}

TEST(Watch, JsonSaysEveryArrivalStepAndResultWithItsPortAndEndsWithTheSummary) {
  const Result result = Updatefw(
      {kStation, "watch", kSample, "--expect", kExpect, "--yes", "--count", "6", "--json"});
  EXPECT_EQ(result.code, 69) << result.err;
  std::map<std::string, int> types;
  std::map<std::string, int> stepsByPort;
  std::map<std::string, json> results;
  const std::vector<json> objects = result.Objects();
  ASSERT_FALSE(objects.empty());
  for (const json& object : objects) {
    ++types[object["type"].get<std::string>()];
    if (object["type"] == "step") ++stepsByPort[object["port"].get<std::string>()];
    if (object["type"] == "result") results[object["device"].get<std::string>()] = object;
    if (object["type"] == "device") {
      EXPECT_EQ(object["event"], "arrived");
      EXPECT_EQ(object["port"], object["location"]["port"]);
    }
  }
  EXPECT_EQ(types["device"], 8);
  EXPECT_EQ(types["result"], 8);
  EXPECT_EQ(types["summary"], 1);
  EXPECT_EQ(objects.back()["type"], "summary");
  EXPECT_EQ(stepsByPort["1-5"], 35);
  EXPECT_EQ(stepsByPort["1-6"], 12);
  EXPECT_EQ(stepsByPort["1-8"], 35);
  EXPECT_EQ(stepsByPort.count("1-3") + stepsByPort.count("1-7"), 0u);
  EXPECT_EQ(results["H:"]["port"], "1-8");
  EXPECT_EQ(results["H:"]["return"]["left"], true);
  EXPECT_EQ(results["H:"]["return"]["revision_after"], "1.01");
  EXPECT_EQ(results["F:"]["failed_step"], 12);
  EXPECT_EQ(results["G:"]["state"], "skipped");
  const json& summary = objects.back();
  EXPECT_EQ(summary["flashed"], 5);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["refused"], 2);
  EXPECT_EQ(summary["skipped"], 2);
  EXPECT_EQ(summary["interrupted"], 0);
  EXPECT_EQ(summary["exit_code"], 69);
  EXPECT_EQ(summary["ended"], "count");
}

// The station's ends that are not a signal: --count counts devices sent to (a third
// one ready meanwhile is not sent to), --idle-exit a time with nothing in flight.
TEST(Watch, CountAndIdleExitEndIt) {
  Result counted = Updatefw({"--simulate=drives=E:removable,F:removable,G:removable", "watch",
                             kSample, "--expect", kExpect, "--yes", "--count", "2", "--json"});
  EXPECT_EQ(counted.code, 0) << counted.out << counted.err;
  ASSERT_FALSE(counted.Objects().empty());
  const json summary = counted.Objects().back();
  EXPECT_EQ(summary["ended"], "count");
  EXPECT_EQ(summary["flashed"], 2);
  int sent = 0;
  for (char letter : {'E', 'F', 'G'}) sent += Count(Opcodes(letter), "DF 00");
  EXPECT_EQ(sent, 2);

  Result idle = Updatefw({"--simulate=drives=E:removable", "watch", kSample, "--expect", kExpect,
                          "--yes", "--idle-exit", "1"});
  EXPECT_EQ(idle.code, 0) << idle.out << idle.err;
  EXPECT_NE(idle.out.find("1 passed, 0 failed, 0 refused in "), std::string::npos) << idle.out;
  EXPECT_NE(idle.out.find("ended: idle"), std::string::npos) << idle.out;
}

// A removable device another program holds is one the station could not have: shown
// as refused, never sent to, and the station's code says a device was not flashed.
TEST(Watch, AHeldDeviceIsRefusedAndNotFlashed) {
  const Result result = Updatefw({"--simulate=drives=E:removable:in-use,F:removable", "watch",
                                  kSample, "--expect", kExpect, "--yes", "--idle-exit", "1"});
  EXPECT_EQ(result.code, 69) << result.out << result.err;
  EXPECT_NE(result.out.find("1-5  E:  removable  refused: E: is in use by another program"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("1 passed, 0 failed, 1 refused"), std::string::npos) << result.out;
  EXPECT_TRUE(Opcodes('E').empty());
  EXPECT_EQ(Count(Opcodes('F'), "DF 00"), 1);

  // One that does not open for lack of a right is shown in its port all the same: the
  // device tree tells where it is without opening it.
  const Result denied = Updatefw({"--simulate=drives=E:removable:denied,F:removable", "watch",
                                  kSample, "--expect", kExpect, "--yes", "--idle-exit", "1"});
  EXPECT_EQ(denied.code, 69) << denied.out << denied.err;
  for (const char* line :
       {"1-5  E:  arrived (removable)\n", "1-5  E:  removable  refused: E: cannot be opened: "})
    EXPECT_NE(denied.out.find(line), std::string::npos) << line << "\n" << denied.out;
  EXPECT_TRUE(Opcodes('E').empty());
}

// The summary counts as docs/json.md says, in flash and watch alike: failed are the
// devices that were to be flashed and failed or were refused (held by another program),
// skipped those that were not to be flashed (another product; in watch also the
// machine's fixed disk).
TEST(Watch, FlashAndWatchCountTheirDevicesAlike) {
  const std::string machineText =
      "--simulate=drives=C:fixed,E:removable,F:removable:in-use,G:removable,H:removable,"
      "inquiry=OTHER:THING:1.00@G:,fail-at=12@H:";
  struct Case {
    std::vector<std::string> args;
    int flashed, failed, skipped;
  };
  const std::vector<Case> cases = {
      {{"watch", kSample, "--expect", kExpect, "--yes", "--idle-exit", "1"}, 1, 2, 2},
      {{"flash", kSample, "--all-removable", "--expect", kExpect, "--yes"}, 1, 2, 1},
      {{"flash", kSample, "-d", "C:", "-d", "E:", "-d", "F:", "--yes"}, 1, 2, 0},
  };
  for (const Case& test : cases) {
    std::vector<std::string> args{machineText};
    args.insert(args.end(), test.args.begin(), test.args.end());
    args.push_back("--json");
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result result = Updatefw(args);
    EXPECT_EQ(result.code, 69) << result.out << result.err;
    ASSERT_FALSE(result.Objects().empty()) << result.err;
    const json summary = result.Objects().back();
    ASSERT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["flashed"], test.flashed);
    EXPECT_EQ(summary["failed"], test.failed);
    EXPECT_EQ(summary["skipped"], test.skipped);
    EXPECT_EQ(summary["interrupted"], 0);
  }
}

// A device beyond --count is told so in plain words, and not sent to.
TEST(Watch, ADeviceBeyondTheCountIsNotFlashed) {
  const Result result = Updatefw({"--simulate=drives=E:removable,F:removable,latency=20", "watch",
                                  kSample, "--expect", kExpect, "--yes", "--count", "1"});
  EXPECT_EQ(result.code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("refused: not flashed: the station has sent to 1 device, as --count "
                            "says\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(Count(Opcodes('E'), "DF 00") + Count(Opcodes('F'), "DF 00"), 1);
}

void PressCtrlC() {
#if defined(_WIN32)
  cli::Interruption::Deliver(CTRL_C_EVENT);
#else
  std::raise(SIGINT);
#endif
}

// Ctrl+C while two devices are being flashed: each finishes the command it has in
// flight and gets no other, both are reported interrupted, and the station ends 71.
TEST(Watch, CtrlCDuringTwoFlashesFinishesTheCommandsInFlightAndEnds) {
  machine().SetArrivalHook([](char letter, int number) {
    if (letter == 'E' && number == 10) PressCtrlC();
  });
  testfiles::TempDir dir;
  const std::string report = dir.File("station.csv");
  const Result result =
      Updatefw({"--simulate=drives=E:removable,F:removable,latency=5", "watch", kSample, "--expect",
                kExpect, "--yes", "--json", "--report", report});
  machine().SetArrivalHook(nullptr);
  EXPECT_EQ(result.code, 71) << result.out << result.err;
  // The production record says what the board says: E: is partly written, and after
  // which step it stopped.
  const auto rows = ByDevice(ReadCsv(testfiles::ReadBytes(report)));
  ASSERT_EQ(rows.count("E:"), 1u);
  EXPECT_EQ(rows.at("E:").at("result"), "interrupted");
  EXPECT_EQ(rows.at("E:").at("exit_code"), "71");
  EXPECT_EQ(rows.at("E:").at("failed_step"), "");  // no step failed
  const std::string reason = rows.at("E:").at("reason");
  EXPECT_EQ(reason.rfind("interrupted after step 10/35", 0), 0u) << reason;
  EXPECT_NE(reason.find("the firmware is partly written: the device must get a complete update"),
            std::string::npos)
      << reason;
  int interrupted = 0;
  for (const json& object : result.Objects()) {
    if (object["type"] != "result") continue;
    EXPECT_EQ(object["state"], "interrupted") << object.dump();
    ++interrupted;
  }
  EXPECT_EQ(interrupted, 2);
  EXPECT_EQ(result.Objects().back()["ended"], "interrupted");
  EXPECT_EQ(result.Objects().back()["interrupted"], 2);
  EXPECT_EQ(Opcodes('E').size(), 11u);  // INQUIRY and steps 1 to 10
  EXPECT_EQ(Count(Opcodes('F'), "D1 1F"), 0);
  EXPECT_NE(result.err.find("updatefw: interrupted ("), std::string::npos) << result.err;
  EXPECT_TRUE(machine().OpenHandles().empty());
}

// A platform's announcements, scripted: the devices present at the start, then each
// batch once as many devices have finished (each end wakes the station once).
class ScriptedArrivals : public DeviceArrivals {
 public:
  struct Batch {
    int afterFinished;
    std::vector<DeviceEvent> events;
  };
  ScriptedArrivals(std::vector<DeviceEvent> present, std::vector<Batch> batches)
      : present_(std::move(present)), batches_(std::move(batches)) {}

  std::vector<DeviceEvent> Present() override { return present_; }
  // As the platforms' sources: a Wake between two Waits ends the next one, a look
  // with no time (timeoutMs 0) included.
  std::vector<DeviceEvent> Wait(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeoutMs > 0 && next_ < batches_.size() && wakes_ >= batches_[next_].afterFinished)
      return batches_[next_++].events;
    if (timeoutMs == 0 && slowLook_) {
      // A look that takes until the next device's end, and takes its wake.
      slowLook_ = false;
      const int wakes = wakes_;
      changed_.wait_for(lock, std::chrono::seconds(60), [&] { return wakes_ > wakes; });
    }
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return woken_; }) &&
        timeoutMs > 0)
      ++timedOut_;
    woken_ = false;
    return {};
  }
  // Waits of the station's that no wake ended: with neither --idle-exit nor a terminal,
  // each should end by a device's end, so one that ran out means a wake was lost.
  void MakeTheFirstLookSlow() {
    std::lock_guard<std::mutex> lock(mutex_);
    slowLook_ = true;
  }
  int TimedOut() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timedOut_;
  }
  void Wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++wakes_;
    woken_ = true;
    changed_.notify_all();
  }

 private:
  std::vector<DeviceEvent> present_;
  std::vector<Batch> batches_;
  std::size_t next_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  int wakes_ = 0;
  int timedOut_ = 0;
  bool woken_ = false;
  bool slowLook_ = false;
};

DeviceEvent Arrived(const std::string& name) { return {DeviceEvent::Kind::Arrived, name}; }
DeviceEvent Removed(const std::string& name) { return {DeviceEvent::Kind::Removed, name}; }

Result RunStation(const std::string& machineDescription, ScriptedArrivals& arrivals, int count) {
  cli::DeviceChoice choice;
  choice.simulate = true;
  choice.description = machineDescription;
  std::optional<cli::Failure> failure;
  std::unique_ptr<DeviceCatalog> catalog = cli::OpenDevicePlatform(choice, failure);
  EXPECT_TRUE(catalog != nullptr);
  cli::WatchRequest request;
  request.flash.file = kSample;
  request.flash.expect = kExpect;
  request.flash.yes = true;
  request.count = count;
  std::ostringstream out, err;
  CliStreams io{out, err};
  Result result;
  result.code = cli::RunWatch(request, *catalog, arrivals, io);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// Unplugged and plugged in again, a device is a new one and is flashed again; the
// same device announced again while it stays plugged in is not.
TEST(Watch, AReplugIsANewPluggingAndARepeatedArrivalIsNot) {
  ScriptedArrivals arrivals({Arrived("E:")},
                            {{1, {Arrived("E:")}}, {1, {Removed("E:"), Arrived("E:")}}});
  const Result result = RunStation("drives=E:removable", arrivals, 2);
  EXPECT_EQ(result.code, 0) << result.out << result.err;
  EXPECT_EQ(Count(Opcodes('E'), "DF 00"), 2) << result.out;
  EXPECT_NE(result.out.find("1-5  E:  unplugged\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("2 passed, 0 failed, 0 refused"), std::string::npos) << result.out;
}

// A device that ends while the station settles another, its wake taken by the
// settling's look at the arrivals, is seen all the same, not at the next wait's time-out.
TEST(Watch, ADeviceEndingWhileAnotherIsSettledIsSeen) {
  ScriptedArrivals arrivals({Arrived("E:"), Arrived("F:")}, {});
  arrivals.MakeTheFirstLookSlow();
  const Result result =
      RunStation("drives=E:removable,F:removable,latency=0,latency=5@F:", arrivals, 2);
  EXPECT_EQ(result.code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("2 passed, 0 failed, 0 refused"), std::string::npos) << result.out;
  EXPECT_EQ(arrivals.TimedOut(), 0);
}

TEST(Watch, ItsUsageAndTheFilesItRefuses) {
  testfiles::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"--simulate", "watch", kSample, "--yes"}, 1, "--expect is required"},
      {{"--simulate", "watch", kSample, "--expect", "SIMUL", "--yes"}, 1, "names no product"},
      {{"--simulate", "watch", kSample, "--expect", ":FLASH DEVICE", "--yes"},
       1,
       "the vendor is empty"},
      {{"--simulate", "watch", kSample, "--expect", kExpect, "--yes", "--return-timeout", "0"},
       1,
       "--return-timeout"},
      {{"--simulate", "watch", kSample, "--expect", kExpect}, 1, "no terminal to confirm on"},
      {{"--simulate", "watch", dir.File("missing.hex"), "--expect", kExpect, "--yes"}, 15, ""},
      {{"--simulate", "watch", kSample, "--expect", kExpect, "--yes", "--report", kSample},
       1,
       "--report names the firmware file"},
      {{"--simulate", "watch", kSample, "--expect", kExpect, "--yes", "--report", dir.File("")},
       15,
       "not a regular file"},
      {{"--simulate", "flash", kSample, "-d", "E:", "--yes", "--report", dir.File("")},
       15,
       "not a regular file"},
      // A log folder that is not there would refuse every device: the station does not start.
      {{"--simulate", "watch", kSample, "--expect", kExpect, "--yes", "--idle-exit", "1",
        "--log-dir", dir.File("none")},
       15,
       "the log cannot be created: the folder is missing: nothing was sent"},
      {{"--simulate", "watch", kSample, "--expect", kExpect, "--yes", "--idle-exit", "1",
        "--log-dir", kSample},
       15,
       "the log cannot be created: it is a regular file, not a folder"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.args));
    const Result result = Updatefw(test.args);
    EXPECT_EQ(result.code, test.code) << result.err;
    EXPECT_NE(result.err.find(test.says), std::string::npos) << result.err;
  }
  EXPECT_TRUE(Opcodes('E').empty());
}

// flash --report: the same rows from a one-off run; a second run adds its rows under
// the one header.
TEST(Watch, FlashReportAddsRowsUnderOneHeader) {
  testfiles::TempDir dir;
  const std::string report = dir.File("flash.csv");
  const Result first =
      Updatefw({"--simulate=drives=E:removable,F:removable,fail-at=3@F:,"
                "sense=05/24/00@F:",
                "flash", kSample, "-d", "E:", "-d", "F:", "-d", "G:", "--yes", "--report", report});
  EXPECT_EQ(first.code, 69) << first.err;
  const Result second =
      Updatefw({"--simulate", "flash", kSample, "-d", "E:", "--yes", "--report", report});
  EXPECT_EQ(second.code, 0) << second.err;
  const std::string text = testfiles::ReadBytes(report);
  const auto rows = ReadCsv(text);
  ASSERT_EQ(rows.size(), 4u) << text;
  EXPECT_EQ(rows[0].at("device"), "G:");  // refused before anything was sent
  EXPECT_EQ(rows[0].at("result"), "refused");
  auto firstRun = ByDevice({rows[0], rows[1], rows[2]});
  EXPECT_EQ(firstRun["E:"].at("result"), "passed");
  EXPECT_EQ(firstRun["F:"].at("result"), "failed");
  EXPECT_EQ(firstRun["F:"].at("failed_step"), "3");
  EXPECT_EQ(firstRun["F:"].at("sense"), "05/24/00");
  EXPECT_EQ(firstRun["F:"].at("exit_code"), "5");
  EXPECT_EQ(rows[3].at("device"), "E:");
  EXPECT_EQ(rows[3].at("result"), "passed");
}

TEST(Csv, FieldsAreQuotedAsRfc4180Says) {
  struct Case {
    const char* value;
    const char* written;
  };
  for (const Case& test :
       {Case{"plain", "plain"}, Case{"", ""}, Case{"a,b", "\"a,b\""},
        Case{"say \"hi\"", "\"say \"\"hi\"\"\""}, Case{"two\nlines", "\"two\nlines\""},
        Case{"cr\r", "\"cr\r\""}, Case{" spaced ", " spaced "}}) {
    EXPECT_EQ(cli::CsvField(test.value), test.written) << test.value;
  }
  EXPECT_EQ(cli::CsvRow({"a", "b,c", ""}), "a,\"b,c\",\r\n");
  const auto rows = ReadCsv(cli::CsvRow({"x", "y"}) + cli::CsvRow({"say \"hi\"", "two\r\nlines"}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("x"), "say \"hi\"");
  EXPECT_EQ(rows[0].at("y"), "two\r\nlines");
}

// The board's lines: the totals first, the ports in the order a person reads them,
// each with its device and state.
TEST(WatchBoard, ShowsEachPortsStateAndTheTotals) {
  using Clock = cli::WatchBoard::Clock;
  const Clock::time_point start = Clock::now();
  cli::WatchBoard board(start);
  auto stick = [](DeviceRun& run, const char* name) {
    run.target.name = name;
    run.target.kind = "removable";
    run.identity.answered = true;
    run.identity.vendor = "SIMUL";
    run.identity.product = "FLASH DEVICE";
    run.identity.revision = "1.00";
  };
  DeviceRun run;
  stick(run, "E:");

  board.Arrived("1-10", "E:", start);
  EXPECT_EQ(board.PortLine("1-10", start), "1-10  E:  checking");
  board.Flashing("1-10", run, start);
  board.Step("1-10", 12);
  EXPECT_EQ(board.PortLine("1-10", start),
            "1-10  E:  SIMUL FLASH DEVICE 1.00  flashing step 12/35  0.00 s");
  board.Verifying("1-10");
  EXPECT_EQ(board.PortLine("1-10", start).find("1-10  E:  SIMUL FLASH DEVICE 1.00  verifying"), 0u);
  run.state = DeviceState::Flashed;
  run.seconds = 1.5;
  board.Finished("1-10", run);
  EXPECT_EQ(board.PortLine("1-10", start), "1-10  E:  SIMUL FLASH DEVICE 1.00  passed in 1.50 s");

  DeviceRun failed;
  stick(failed, "F:");
  failed.state = DeviceState::Failed;
  failed.failedStep = 12;
  failed.exitCode = 5;
  failed.reason = "CHECK CONDITION";
  board.Arrived("1-2", "F:", start);
  board.Finished("1-2", failed);
  EXPECT_EQ(board.PortLine("1-2", start),
            "1-2  F:  SIMUL FLASH DEVICE 1.00  failed at step 12/35 (0xD1 bank 8): CHECK CONDITION "
            "(exit 5)");
  DeviceRun refused;
  refused.target.name = "C:";
  refused.target.kind = "fixed disk";
  refused.reason = "C: is a fixed disk";
  board.Arrived("1-3", "C:", start);
  board.Finished("1-3", refused);
  EXPECT_EQ(board.PortLine("1-3", start), "1-3  C:  fixed disk  refused: C: is a fixed disk");
  board.Unplugged("1-3");
  EXPECT_EQ(board.PortLine("1-3", start), "1-3  waiting");

  const std::vector<std::string> lines = board.Lines(start + std::chrono::hours(1));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "passed 1  failed 1  refused 1  per hour 1  (3600 s)");
  EXPECT_EQ(lines[1].rfind("1-2  ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("1-3  ", 0), 0u);
  EXPECT_EQ(lines[3].rfind("1-10  ", 0), 0u);
}

// More ports than rows: those that need the operator (failed, in flight, a removable
// device refused) before the others, each group in port order; the ports and devices
// in columns that stay put when a port of two digits arrives; the rate only once the
// station has run a minute.
TEST(WatchBoard, KeepsThePortsThatNeedTheOperatorInViewInAlignedColumns) {
  using Clock = cli::WatchBoard::Clock;
  const Clock::time_point start = Clock::now();
  cli::WatchBoard board(start);
  auto device = [](const char* name, DeviceState state, TargetKind type) {
    DeviceRun run;
    run.target.name = name;
    run.target.SetKind(type);
    run.state = state;
    run.reason = "why";
    run.failedStep = state == DeviceState::Failed ? 12 : 0;
    return run;
  };
  board.Arrived("1-2", "E:", start);
  board.Finished("1-2", device("E:", DeviceState::Flashed, TargetKind::Removable));
  board.Arrived("1-3", "C:", start);
  board.Finished("1-3", device("C:", DeviceState::Refused, TargetKind::FixedDisk));
  board.Arrived("1-4", "F:", start);
  board.Finished("1-4", device("F:", DeviceState::Refused, TargetKind::Removable));
  board.Arrived("1-5", "sdaa", start);  // in flight
  board.Arrived("1-10", "O:", start);
  board.Finished("1-10", device("O:", DeviceState::Failed, TargetKind::Removable));
  board.Arrived("1-11", "G:", start);
  board.Finished("1-11", device("G:", DeviceState::Skipped, TargetKind::Removable));

  auto ports = [](const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (std::size_t i = 1; i < lines.size(); ++i) names.push_back(lines[i].substr(0, 4));
    return names;
  };
  const std::vector<std::string> fitting = board.Lines(start, 7);
  EXPECT_EQ(ports(fitting),
            (std::vector<std::string>{"1-2 ", "1-3 ", "1-4 ", "1-5 ", "1-10", "1-11"}));
  const std::vector<std::string> cut = board.Lines(start, 6);
  EXPECT_EQ(ports(cut), (std::vector<std::string>{"1-4 ", "1-5 ", "1-10", "1-2 ", "1-3 ", "1-11"}));
  EXPECT_EQ(cut[1], "1-4   F:    removable  refused: why");
  EXPECT_EQ(cut[2], "1-5   sdaa  checking");
  EXPECT_EQ(cut[4], "1-2   E:    removable  passed in 0.00 s");

  EXPECT_EQ(board.TotalsLine(start + std::chrono::seconds(59)),
            "passed 1  failed 1  refused 3  (59 s)");
  EXPECT_EQ(board.TotalsLine(start + std::chrono::seconds(60)),
            "passed 1  failed 1  refused 3  per hour 60  (60 s)");
}

}  // namespace
