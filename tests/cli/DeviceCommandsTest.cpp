// updatefw list and flash on the simulated machine (--simulate), as a user runs them:
// the report line, the exit code, the JSON result, and the requests each device saw.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "CliRun.h"
#include "SimulatedOpcodes.h"
#include "TerminalScreen.h"
#include "TestFiles.h"
#include "cli/DevicePlatform.h"
#include "cli/FlashLog.h"
#include "platform/awake/KeepAwake.h"
#include "sim/SimKernel.h"
#include "sim/SimMachine.h"

#if defined(__linux__)
#include "SysfsTree.h"
#endif

namespace {

using clitest::Opcodes;
using clitest::Result;
using clitest::Updatefw;

const std::string kSample = UPDATEFW_SAMPLE_HEX;

// One instance serves the whole process, so what a run of updatefw did to the simulated devices
// can still be read here after Updatefw has returned.
sim::Machine& machine() { return sim::Machine::Instance(); }

// INQUIRY, the 35 commands, and the INQUIRY that sees the device back after them.
std::vector<std::string> FullSequence() {
  std::vector<std::string> sequence = {"12 00", "DF 00", "DA 00", "D0 00"};
  char cdb[8];
  for (int bank = 0; bank < 32; ++bank) {
    std::snprintf(cdb, sizeof cdb, "D1 %02X", bank);
    sequence.push_back(cdb);
  }
  sequence.push_back("12 00");
  return sequence;
}

// A log's text with its line ends as "\n" (a log on Windows ends its lines with CR LF).
std::string LogText(const std::string& path) {
  std::string text = testfiles::ReadBytes(path);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// Lines of a stream that begin with text.
std::vector<std::string> LinesStartingWith(const std::string& stream, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(stream);
  for (std::string line; std::getline(in, line);) {
    // Searching backwards from position 0 can only match at the start of the line, which makes
    // this a prefix test. An empty text matches every line; the list test uses that to get all
    // rows.
    if (line.rfind(text, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// A log without the lines that updatefw writes around each command ("sending step
// 5/35 (0xD1 bank 1)", "sent step 5/35 (0xD1 bank 1): accepted (0 ms)"): the
// window's lines and the report, as they follow each other.
std::string WithoutStepLines(const std::string& log) {
  std::string kept;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("sending step ", 0) == 0 || line.rfind("sent step ", 0) == 0) continue;
    kept += line + "\n";
  }
  return kept;
}

TEST(FlashCommand, EachFaultIsReportedWithItsClassAndNothingIsSentAfterIt) {
  struct Row {
    const char* description;
    int failAt;
    int code;
    const char* report;  // the report's first line after "updatefw: step N/35 (...) on E: was not
                         // accepted: "
    int senseKey;        // -1: no sense
  };
  const Row rows[] = {
      {"fail-at=17,sense=05/24/00", 17, 5, "CHECK CONDITION, Illegal Request: Invalid field in cdb",
       5},
      {"fail-at=1,sense=02/04/01", 1, 2,
       "CHECK CONDITION, Not Ready: Logical unit is in process of becoming ready", 2},
      {"fail-at=2,sense=05/20/00", 2, 9,
       "CHECK CONDITION, Illegal Request: Invalid command operation code", 5},
      {"fail-at=3,sense=06/29/00", 3, 6,
       "CHECK CONDITION, Unit Attention: Power on, reset, or bus device reset occurred", 6},
      {"fail-at=4,sense=07/27/00", 4, 7, "CHECK CONDITION, Data Protect: Write protected", 7},
      {"fail-at=5,sense=03/0C/00", 5, 3, "CHECK CONDITION, Medium Error: Write error", 3},
      {"fail-at=6,sense=04/44/00", 6, 3, "CHECK CONDITION, Hardware Error: Internal target failure",
       4},
      {"fail-at=7,sense=0B/00/00", 7, 11,
       "CHECK CONDITION, Aborted Command: No additional sense information", 11},
      {"fail-at=8,sense=09/80/00", 8, 98, "CHECK CONDITION, Vendor specific", 9},
      // Where sg3_utils' category differs from the sense key's.
      {"fail-at=9,sense=05/20/01", 9, 5,
       "CHECK CONDITION, Illegal Request: Access denied - initiator pending-enrolled", 5},
      {"fail-at=9,sense=08/00/00", 9, 3,
       "CHECK CONDITION, Blank Check: No additional sense information", 8},
      {"fail-at=9,sense=0B/10/01", 9, 40, "CHECK CONDITION, Aborted Command: ASC 0x10, ASCQ 0x01",
       11},
      {"fail-at=9,sense=05/21/00", 9, 22,
       "CHECK CONDITION, Illegal Request: Logical block address out of range", 5},
      {"fail-at=9,sense=00/00/00", 9, 20,
       "CHECK CONDITION, No Sense: No additional sense information", 0},
      {"fail-at=9", 9, 98, "CHECK CONDITION, without valid sense data", -1},
      {"fail-at=9,status=busy", 9, 26, "BUSY", -1},
      {"fail-at=10,status=reservation", 10, 24, "RESERVATION CONFLICT", -1},
      {"fail-at=35,status=task-set-full", 35, 27, "TASK SET FULL", -1},
      {"fail-at=9,status=aca-active", 9, 28, "ACA ACTIVE", -1},
      {"fail-at=9,status=task-aborted", 9, 29, "TASK ABORTED", -1},
      {"fail-at=9,status=0x04", 9, 25, "CONDITION MET", -1},
      {"fail-at=9,status=0x22", 9, 99, "status 0x22", -1},
      {"fail-at=20,call-fails=121", 20, 33, "the call failed: ERROR_SEM_TIMEOUT (121)", -1},
      {"fail-at=12,call-fails", 12, 99, "the call failed: ERROR_IO_DEVICE (1117)", -1},
      {"fail-at=13,no-byte-count", 13, 97, "the response failed sanity checks", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    const Result text = Updatefw({std::string("--simulate=") + row.description, "flash", kSample,
                                  "--device", "E:", "--yes"});
    EXPECT_EQ(text.code, row.code);
    std::vector<std::string> expected = FullSequence();
    expected.resize(static_cast<std::size_t>(1 + row.failAt));
    EXPECT_EQ(Opcodes('E'), expected);
    const std::vector<std::string> report = LinesStartingWith(text.err, "updatefw: step ");
    ASSERT_EQ(report.size(), 1u) << text.err;
    EXPECT_NE(report[0].find(std::string(" on E: was not accepted: ") + row.report),
              std::string::npos)
        << report[0];
    EXPECT_EQ(text.LastLine().rfind("exit " + std::to_string(row.code) + ": ", 0), 0u)
        << text.LastLine();
    const bool partly = row.failAt > 3;
    EXPECT_EQ(text.err.find("the firmware is partly written") != std::string::npos, partly)
        << text.err;

    const Result json = Updatefw({std::string("--simulate=") + row.description, "flash", kSample,
                                  "-d", "E:", "-y", "--json"});
    EXPECT_EQ(json.code, row.code);
    const std::vector<nlohmann::json> objects = json.Objects();
    ASSERT_EQ(objects.size(), static_cast<std::size_t>(row.failAt + 1));
    const nlohmann::json& failedStep = objects[static_cast<std::size_t>(row.failAt - 1)];
    EXPECT_EQ(failedStep["type"], "step");
    EXPECT_EQ(failedStep["step"], row.failAt);
    EXPECT_EQ(failedStep["outcome"], "failed");
    const nlohmann::json& result = objects.back();
    EXPECT_EQ(result["type"], "result");
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["failed_step"], row.failAt);
    EXPECT_EQ(result["exit_code"], row.code);
    EXPECT_EQ(result["device"], "E:");
    if (row.senseKey >= 0) {
      EXPECT_EQ(result["sense"]["key"], row.senseKey);
    } else {
      EXPECT_TRUE(result["sense"].is_null());
    }
  }
}

// What the report says of the device's state is what is known: a device that answered
// did not take the command; after a call that failed the command may have reached it,
// and at step 3 its block with it.
// The simulated machine's timeline moves on during a flash too, with nobody listing the
// drives: a device unplugged in the middle never "accepts" the rest.
TEST(FlashCommand, DeviceUnpluggedDuringTheFlashIsNotFlashed) {
  machine().Reset();
  const Result result = Updatefw({"--simulate=latency=50,remove=200@E:", "flash", kSample, "-d",
                                  "E:", "--yes", "--return-timeout", "1"});
  EXPECT_NE(result.code, 0) << result.out << result.err;
  EXPECT_EQ(result.err.find("Download Firmware Code success"), std::string::npos);
  EXPECT_EQ(result.out.find("Download Firmware Code success"), std::string::npos) << result.out;
  EXPECT_LT(Opcodes('E').size(), FullSequence().size());
}

TEST(FlashCommand, DeviceStateSaysWhatIsKnown) {
  struct Row {
    const char* machine;
    const char* advice;  // the start of the line
    bool runAgain;       // it says the same update may be run again
  };
  const Row rows[] = {
      {"fail-at=1,call-fails=121",
       "no firmware block was sent (the command may have reached the device)", true},
      {"fail-at=2,sense=05/20/00", "no firmware block was sent: nothing was written", true},
      {"fail-at=3,sense=05/24/00",
       "the device refused block 0, the first firmware block: nothing was written", true},
      {"fail-at=3,status=busy",
       "the device refused block 0, the first firmware block: nothing was written", true},
      {"fail-at=3,call-fails=121", "block 0 was sent and may have been received", false},
      {"fail-at=3,call-fails", "block 0 was sent and may have been received", false},
      {"fail-at=3,no-byte-count", "block 0 was sent and may have been received", false},
      {"fail-at=4,sense=05/24/00",
       "the firmware is partly written: the device must get a complete update", false},
  };
  for (const auto& [machine, advice, runAgain] : rows) {
    SCOPED_TRACE(machine);
    const Result text =
        Updatefw({std::string("--simulate=") + machine, "flash", kSample, "-d", "E:", "--yes"});
    EXPECT_EQ(LinesStartingWith(text.err, std::string("  ") + advice).size(), 1u) << text.err;
    EXPECT_EQ(text.err.find("may be run again") != std::string::npos, runAgain) << text.err;
    const Result json = Updatefw(
        {std::string("--simulate=") + machine, "flash", kSample, "-d", "E:", "--yes", "--json"});
    const std::string state = json.Objects().back()["device_state"];
    EXPECT_EQ(state.rfind(advice, 0), 0u) << state;
  }
}

// An ASC/ASCQ pair without a name is shown by its numbers once.
TEST(FlashCommand, UnknownSensePairIsShownOnce) {
  const Result text =
      Updatefw({"--simulate=fail-at=9,sense=0B/10/01", "flash", kSample, "-d", "E:", "--yes"});
  const std::vector<std::string> sense = LinesStartingWith(text.err, "  sense: ");
  ASSERT_EQ(sense.size(), 1u) << text.err;
  EXPECT_EQ(sense[0], "  sense: response code 0x70, key 0x0B Aborted Command, ASC 0x10 ASCQ 0x01");
  const Result named =
      Updatefw({"--simulate=fail-at=9,sense=05/24/00", "flash", kSample, "-d", "E:", "--yes"});
  EXPECT_EQ(LinesStartingWith(named.err, "  sense: ").at(0),
            "  sense: response code 0x70, key 0x05 Illegal Request, ASC 0x24 ASCQ 0x00 Invalid "
            "field in cdb");
}

TEST(FlashCommand, CompleteFlashIsExitZeroWithTheWindowsLog) {
  const Result result = Updatefw({"--simulate", "flash", kSample, "--device", "e", "--yes"});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(Opcodes('E'), FullSequence());
  EXPECT_NE(result.out.find("Fetch the fw code success!\n\nDownload Bank 0...\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("Download Bank 31...\n\nDownload Firmware Code success!!!\n"),
            std::string::npos);
  EXPECT_EQ(result.LastLine(), "exit 0: success");
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos);  // no terminal: no control characters
  EXPECT_EQ(result.err.find('\r'), std::string::npos);
}

// Every refusal comes before any vendor opcode: at most INQUIRY reaches the device.
TEST(FlashCommand, RefusalsSendNoVendorOpcode) {
  testfiles::TempDir dir;
  const std::string refused = dir.File("refused.hex");
  testfiles::WriteBytes(refused, ":020000021000EC\r\n:00000001FF\r\n");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* message;
    std::vector<std::string> sent;
  };
  const std::vector<Row> rows = {
      {"fixed disk",
       {"--simulate", "flash", kSample, "-d", "C:", "--yes"},
       67,
       "C: is a fixed disk",
       {}},
      {"no such drive",
       {"--simulate", "flash", kSample, "-d", "Q:", "--yes"},
       67,
       "no such device: Q:",
       {}},
      {"a letter the window never lists",
       {"--simulate", "flash", kSample, "-d", "Z:", "--yes"},
       67,
       "Z: is not one of the drives updatefw flashes: it takes C: to Y:",
       {}},
      {"the demo's CD-ROM drive",
       {"--simulate", "flash", kSample, "-d", "D:", "--yes"},
       67,
       "D: is a CD-ROM drive: refused without --allow-cdrom",
       {}},
      {"no right to open",
       {"--simulate=drives=E:removable:denied", "flash", kSample, "-d", "E:", "--yes"},
       68,
       "administrator",
       {}},
      {"identity mismatch",
       {"--simulate", "flash", kSample, "-d", "E:", "--expect", "ACME:STICK", "--yes"},
       66,
       "E: is \"SIMUL FLASH DEVICE 1.00\", not \"ACME:STICK\"",
       {"12 00"}},
      {"no terminal, no --yes",
       {"--simulate", "flash", kSample, "-d", "E:"},
       1,
       "no terminal to confirm on",
       {"12 00"}},
      {"refused file",
       {"--simulate", "flash", refused, "-d", "E:", "--yes"},
       65,
       "record type 02",
       {}},
      {"missing file",
       {"--simulate", "flash", dir.File("none.hex"), "-d", "E:", "--yes"},
       15,
       "cannot be opened",
       {}},
      {"in use by another program",
       {"--simulate=drives=E:removable:in-use", "flash", kSample, "-d", "E:", "--yes"},
       67,
       "refused: E: is in use by another program: its volume cannot be locked (ERROR_ACCESS_DENIED",
       {}},
      {"every one of many refused",
       {"--simulate", "flash", kSample, "-d", "C:", "-d", "K:", "--yes"},
       69,
       "refused: no such device: K:",
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result result = Updatefw(row.args);
    EXPECT_EQ(result.code, row.code);
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    // No device reached: not even the window's first lines of an update.
    EXPECT_EQ(result.out.find("Start to Update FW Code"), std::string::npos) << result.out;
    EXPECT_EQ(Opcodes('E'), row.sent);
    EXPECT_TRUE(machine().RequestsOn('C').empty());
    EXPECT_TRUE(machine().OpenHandles().empty());
  }
}

// Only a removable drive is flashed without a flag: each other kind is refused with
// its kind named and nothing sent, a CD-ROM drive is flashed with --allow-cdrom, and
// --all-removable takes removable drives alone, whatever is allowed.
TEST(FlashCommand, OnlyRemovableDrivesAreTargetsUnlessAKindIsAllowed) {
  struct Row {
    const char* type;
    std::vector<std::string> flags;
    int code;
    const char* refusal;  // "" when flashed
    const char* kind;     // of the JSON result
  };
  const std::vector<std::string> both = {"--allow-cdrom", "--allow-fixed-disk"};
  const Row rows[] = {
      {"removable", {}, 0, "", "removable"},
      {"cdrom", {}, 67, "refused: E: is a CD-ROM drive: refused without --allow-cdrom", "CD-ROM"},
      {"cdrom",
       {"--allow-fixed-disk"},
       67,
       "refused: E: is a CD-ROM drive: refused without --allow-cdrom",
       "CD-ROM"},
      {"cdrom", {"--allow-cdrom"}, 0, "", "CD-ROM"},
      {"fixed",
       {"--allow-cdrom"},
       67,
       "refused: E: is a fixed disk: refused without --allow-fixed-disk",
       "fixed disk"},
      {"remote", both, 67, "refused: E: is a network drive: never flashed", "network"},
      {"ramdisk", both, 67, "refused: E: is a RAM disk: never flashed", "RAM disk"},
      {"unknown", both, 67, "refused: E: is of unknown kind: never flashed", "unknown"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {
        std::string("--simulate=drives=E:") + row.type, "flash", kSample, "-d", "E:", "--yes"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    SCOPED_TRACE(args[0] + (row.flags.empty() ? "" : " " + row.flags[0]));
    const Result result = Updatefw(args);
    EXPECT_EQ(result.code, row.code) << result.err;
    if (*row.refusal == 0) {
      EXPECT_EQ(Opcodes('E'), FullSequence());
    } else {
      EXPECT_NE(result.err.find(row.refusal), std::string::npos) << result.err;
      EXPECT_EQ(Opcodes('E'), std::vector<std::string>{});
      args.push_back("--json");
      const std::vector<nlohmann::json> objects = Updatefw(args).Objects();
      ASSERT_FALSE(objects.empty());
      EXPECT_EQ(objects.back()["exit_code"], 67);
      EXPECT_EQ(objects.back()["kind"], row.kind);
    }
  }

  const Result all =
      Updatefw({"--simulate=drives=C:fixed,D:cdrom,E:removable,F:remote,G:removable", "flash",
                kSample, "--all-removable", "--allow-cdrom", "--allow-fixed-disk", "--yes"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(Opcodes('E'), FullSequence());
  EXPECT_EQ(Opcodes('G'), FullSequence());
  for (char letter : {'C', 'D', 'F'}) EXPECT_TRUE(machine().RequestsOn(letter).empty()) << letter;
}

// A name that names nothing is a usage error before anything is opened: an unset
// shell variable in --expect "$VENDOR" must not turn the identity check off.
TEST(FlashCommand, BlankDeviceOrExpectationIsAUsageError) {
  struct Row {
    std::vector<std::string> args;
    const char* message;
  };
  const Row rows[] = {
      {{"-d", ""}, "--device: names no device"},
      {{"-d", "E:", "-d", ""}, "--device: names no device"},
      {{"-d", " "}, "--device: names no device"},
      {{"-d", "port:"}, "--device: names no port"},
      {{"-d", "E:", "--expect", ""},
       "--expect: '' names no vendor, product or revision, and would match every device"},
      {{"-d", "E:", "--expect", ":"}, "--expect: ':' names no vendor, product or revision"},
      {{"-d", "E:", "--expect", "::"}, "--expect: '::' names no vendor, product or revision"},
      {{"-d", "E:", "--expect", "  "}, "names no vendor, product or revision"},
      {{"-d", "E:", "--expect", "SIMUL:FLASH DEVICE:1.00:x"},
       "has 4 fields: VENDOR[:PRODUCT[:REVISION]] has at most 3"},
      {{"--all-removable", "--expect", ""}, "--expect: '' names no vendor"},
      // "$VENDOR:$PRODUCT" with VENDOR unset: never any vendor's device of that product.
      {{"-d", "E:", "--expect", ":FLASH DEVICE"}, "the vendor is empty"},
      {{"-d", "E:", "--expect", "::1.00"}, "the vendor is empty"},
      // "$LOG" unset: never a flash without the log asked for.
      {{"-d", "E:", "--log", ""}, "--log: names no file"},
      {{"-d", "E:", "--log-dir", ""}, "--log-dir: names no file"},
      {{"-d", "E:", "--report", ""}, "--report: names no file"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"--simulate", "flash", kSample, "--yes"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(row.message);
    machine().Reset();
    const Result result = Updatefw(args);
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    EXPECT_TRUE(machine().Requests().empty());
  }
}

// On a terminal without --yes the operator answers the question: y or yes (all small,
// first capital or all capital) sends, every other answer, and no answer, sends
// nothing after INQUIRY.
TEST(FlashCommand, OnlyYOrYesStartsTheFlash) {
  struct Row {
    std::string input;  // what the operator types, line end included
    bool sends;
  };
  const Row rows[] = {
      {"y\n", true},     {"Y\n", true},    {"yes\n", true},         {"Yes\n", true},
      {"YES\n", true},   {"y", true},  // the input ends after the answer
      {"n\n", false},    {"N\n", false},   {"no\n", false},         {"\n", false},
      {"", false},       {" y\n", false},  {"y \n", false},         {"ye\n", false},
      {"yess\n", false}, {"yEs\n", false}, {"yes please\n", false}, {"ok\n", false},
      {"1\n", false},    {"j\n", false},   {"n\ny\n", false},
  };
  const char* const argv[] = {"updatefw", "--simulate", "flash", kSample.c_str(), "-d", "E:"};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.input));
    std::istringstream answers(row.input);
    std::ostringstream out, err;
    CliStreams io{out, err, true, false, &answers};
    const int code = RunUpdatefw(6, argv, io);
    EXPECT_NE(err.str().find("Flash " + kSample + " to E:? [y/N] "), std::string::npos)
        << err.str();
    if (row.sends) {
      EXPECT_EQ(code, 0) << err.str();
      EXPECT_EQ(Opcodes('E'), FullSequence());
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_NE(err.str().find("not confirmed: nothing was sent"), std::string::npos) << err.str();
      EXPECT_EQ(Opcodes('E'), std::vector<std::string>{"12 00"});
    }
    EXPECT_TRUE(machine().OpenHandles().empty());
  }
}

// The machine is kept awake for the flash; where it cannot be (no logind, as in a
// container), the log says so once, as a note, and the flash goes on.
TEST(FlashCommand, WithoutAWayToKeepTheMachineAwakeTheLogSaysSoOnce) {
  testfiles::TempDir dir;
  const std::string log = dir.File("flash.log");
  const Result result =
      Updatefw({"--simulate", "flash", kSample, "-d", "E:", "--yes", "--log", log});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.err.find("sleep"), std::string::npos) << result.err;  // not an error
  const std::string text = testfiles::ReadBytes(log);
  const std::size_t note = text.find("note: the machine may sleep meanwhile: ");
  const platform::KeepAwake awake;
  EXPECT_EQ(note != std::string::npos, !awake.Held()) << text;
  if (note != std::string::npos) {
    EXPECT_EQ(text.find("note: the machine may sleep", note + 1), std::string::npos) << text;
    EXPECT_LT(note, text.find("sending step 1/35")) << text;
  }
}

// --no-lock flashes a device whose volume cannot be locked; without it nothing is sent.
TEST(FlashCommand, NoLockFlashesAVolumeInUse) {
  const Result result = Updatefw(
      {"--simulate=drives=E:removable:in-use", "flash", kSample, "-d", "E:", "--yes", "--no-lock"});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(Opcodes('E'), FullSequence());
  EXPECT_TRUE(machine().VolumeRequestsOn('E').empty());
}

TEST(FlashCommand, LogFileHasTheHeaderAndTheSameText) {
  testfiles::TempDir dir;
  const std::string log = dir.File("flash.log");
  const Result result = Updatefw(
      {"--simulate=fail-at=5,sense=02/04/00", "flash", kSample, "-d", "E:", "--yes", "--log", log});
  EXPECT_EQ(result.code, 2);
  std::string text = testfiles::ReadBytes(log);
  text.erase(std::remove(text.begin(), text.end(), '\r'),
             text.end());  // a text file: CR LF on Windows
  // Each command's line before it is sent and its outcome after.
  for (const char* part :
       {"\nsending step 4/35 (0xD1 bank 0)\nsent step 4/35 (0xD1 bank 0): accepted (",
        "\nDownload Bank 1...\nsending step 5/35 (0xD1 bank 1)\nsent step 5/35 (0xD1 bank 1): not "
        "accepted, CHECK CONDITION, Not Ready"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_EQ(text.find("step 6/35"), std::string::npos) << text;
  text = WithoutStepLines(text);
  EXPECT_EQ(text.rfind("updatefw 1.", 0), 0u) << text;
  for (const char* part :
       {"\ntime: ", "\nhost: ", "elevated)", "\nfile: ", "sha256 ",
        "\ndevice: E: (removable), SIMUL FLASH DEVICE 1.00\n", "\nStart to Update FW Code :\n",
        "\nDownload Bank 1...\nDownload Bank fail!!! Exit update process...\n",
        "step 5/35 (0xD1 bank 1) on E: was not accepted: CHECK CONDITION, Not Ready"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

// A log never destroys a file and is never lost: the firmware file, by any name, is
// refused as the log; a log that cannot be opened refuses the flash before any vendor
// opcode; an existing log is added to, never cut.
TEST(FlashLog, NeverOverwritesWhatTheCommandReadsOrAnEarlierLog) {
  testfiles::TempDir dir;
  const std::string firmware = dir.File("fw.hex");
  testfiles::WriteBytes(firmware, testfiles::ReadBytes(kSample));
  const std::string original = testfiles::ReadBytes(firmware);
  std::filesystem::create_directory(testfiles::Portable(dir.File("sub")));
  struct Row {
    const char* name;
    std::string log;
    int code;
    const char* message;
  };
  const std::vector<Row> rows = {
    {"the firmware file", firmware, 1, "--log names the firmware file: nothing was sent"},
    {"the firmware file by another name", dir.File("sub/../fw.hex"), 1,
     "--log names the firmware file"},
    {"a folder", dir.File("sub"), 15, "the log cannot be opened: "},
    {"in a missing folder", dir.File("none/flash.log"), 15, "the log cannot be opened: "},
#if !defined(_WIN32)
    {"a device", "/dev/full", 15, "the log cannot be opened: not a regular file: nothing was sent"},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result result =
        Updatefw({"--simulate", "flash", firmware, "-d", "E:", "--yes", "--log", row.log});
    EXPECT_EQ(result.code, row.code);
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Start to Update FW Code"), std::string::npos) << result.out;
    const std::vector<std::string> sent = Opcodes('E');
    EXPECT_TRUE(sent.empty() || sent == std::vector<std::string>{"12 00"}) << sent.size();
    EXPECT_EQ(testfiles::ReadBytes(firmware), original);
    const Result json = Updatefw(
        {"--simulate", "flash", firmware, "-d", "E:", "--yes", "--log", row.log, "--json"});
    EXPECT_EQ(json.code, row.code);
    EXPECT_EQ(json.Objects().at(0)["type"], "error");
  }

  // An existing log keeps what it had; the new run follows it.
  const std::string log = dir.File("flash.log");
  testfiles::WriteBytes(log, "the record of an earlier run\n");
  EXPECT_EQ(Updatefw({"--simulate=fail-at=7,sense=02/04/00", "flash", firmware, "-d", "E:", "--yes",
                      "--log", log})
                .code,
            2);
  EXPECT_EQ(Updatefw({"--simulate", "flash", firmware, "-d", "E:", "--yes", "--log", log}).code, 0);
  std::string text = testfiles::ReadBytes(log);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  EXPECT_EQ(text.rfind("the record of an earlier run\nupdatefw 1.", 0), 0u) << text;
  const std::size_t failure = text.find("step 7/35 (0xD1 bank 3) on E: was not accepted");
  const std::size_t success = text.find("Download Firmware Code success!!!");
  EXPECT_NE(failure, std::string::npos) << text;
  EXPECT_NE(success, std::string::npos) << text;
  EXPECT_LT(failure, success);
}

// Runs on the same device one right after the other each leave their own log.
TEST(FlashLog, LogDirNamesAreUniqueAndCreatedAnew) {
  testfiles::TempDir dir;
  const std::string folder = dir.File("");
  for (int run = 0; run < 3; ++run) {
    const Result result = Updatefw({run == 1 ? "--simulate=fail-at=9,status=busy" : "--simulate",
                                    "flash", kSample, "-d", "E:", "--yes", "--log-dir", folder});
    EXPECT_EQ(result.code, run == 1 ? 26 : 0) << result.err;
  }
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(testfiles::Portable(folder)))
    texts.push_back(testfiles::ReadBytes(entry.path().string()));
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& text) {
                            return text.find("on E: was not accepted: BUSY") != std::string::npos;
                          }),
            1);
  // One or the other: a log given twice over is a usage error.
  EXPECT_EQ(Updatefw({"--simulate", "flash", kSample, "-d", "E:", "--yes", "--log-dir", folder,
                      "--log", dir.File("x.log")})
                .code,
            1);
  // A folder that is not there refuses the flash: nothing is sent.
  const Result missing = Updatefw(
      {"--simulate", "flash", kSample, "-d", "E:", "--yes", "--log-dir", dir.File("none")});
  EXPECT_EQ(missing.code, 15);
  EXPECT_NE(missing.err.find("the log cannot be created: "), std::string::npos) << missing.err;
  EXPECT_EQ(Opcodes('E'), std::vector<std::string>{"12 00"});
}

// A new log never opens an existing file: a name that is taken gets "-1", "-2", ...
TEST(FlashLog, CreateTakesTheNextNameRatherThanAnExistingFile) {
  testfiles::TempDir dir;
  const std::string path = dir.File("E_x.log");
  testfiles::WriteBytes(path, "kept\n");
  testfiles::WriteBytes(dir.File("E_x-1.log"), "kept too\n");
  std::string why;
  std::unique_ptr<cli::FlashLog> log = cli::FlashLog::Create(path, why);
  ASSERT_TRUE(log) << why;
  EXPECT_EQ(log->Path(), dir.File("E_x-2.log"));
  EXPECT_TRUE(log->WriteLine("new"));
  EXPECT_TRUE(log->Close());
  EXPECT_EQ(testfiles::ReadBytes(path), "kept\n");
  EXPECT_EQ(testfiles::ReadBytes(dir.File("E_x-1.log")), "kept too\n");
  std::string text = testfiles::ReadBytes(dir.File("E_x-2.log"));
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  EXPECT_EQ(text, "new\n");
  EXPECT_FALSE(cli::FlashLog::Create(dir.File("none/E_x.log"), why));
  EXPECT_EQ(why.rfind("cannot be created: ", 0), 0u) << why;
}

#if defined(__linux__)
// The file size limit makes every write past it fail (EFBIG), as a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// A log that cannot be written whole is reported, in text and in JSON, and the device's
// own result stays: a device that failed keeps its code; one that was flashed is 15.
TEST(FlashLog, WriteFailureIsReportedBesideTheDevicesResult) {
  testfiles::TempDir dir;
  // The header and the window's first lines fit; the device's lines do not.
  const std::string header = dir.File("header.log");
  EXPECT_EQ(Updatefw({"--simulate=fail-at=1,status=busy", "flash", kSample, "-d", "E:", "--yes",
                      "--log", header})
                .code,
            26);
  const std::size_t headerSize = testfiles::ReadBytes(header).find("Initial Cmd");
  ASSERT_NE(headerSize, std::string::npos);

  struct Row {
    const char* machine;
    int code;
    const char* state;
  };
  const Row rows[] = {{"--simulate", 15, "flashed"},
                      {"--simulate=fail-at=20,sense=03/0C/00", 3, "failed"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.machine);
    const std::string log = dir.File(std::string(row.state) + ".log");
    const std::string jsonLog = dir.File(std::string(row.state) + "-json.log");
    Result text, json;
    {
      FileSizeLimit limit(headerSize + 40);
      text = Updatefw({row.machine, "flash", kSample, "-d", "E:", "--yes", "--log", log});
      json = Updatefw(
          {row.machine, "flash", kSample, "-d", "E:", "--yes", "--log", jsonLog, "--json"});
    }
    EXPECT_EQ(text.code, row.code);
    // the device got its whole run, and the INQUIRY that saw it back
    EXPECT_EQ(Opcodes('E').size(), row.code == 15 ? 37u : 21u);
    EXPECT_NE(text.err.find("updatefw: the log " + log + " cannot be written: File too large"),
              std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find(row.code == 15 ? "  E: was flashed: all 35 commands were accepted"
                                           : "  E: was not flashed"),
              std::string::npos)
        << text.err;
    EXPECT_EQ(text.LastLine().rfind("exit " + std::to_string(row.code) + ": ", 0), 0u)
        << text.LastLine();
    EXPECT_EQ(json.code, row.code);
    const nlohmann::json result = json.Objects().back();
    EXPECT_EQ(result["state"], row.state);
    EXPECT_EQ(result["ok"], row.code == 15);
    EXPECT_EQ(result["exit_code"], row.code);
    EXPECT_EQ(result["log"], jsonLog);
    EXPECT_NE(result["log_error"].get<std::string>().find("cannot be written: File too large"),
              std::string::npos);
  }

  // A header that cannot be written refuses the flash: no vendor opcode is sent.
  const std::string log = dir.File("refused.log");
  Result refused;
  {
    FileSizeLimit limit(10);
    refused = Updatefw({"--simulate", "flash", kSample, "-d", "E:", "--yes", "--log", log});
  }
  EXPECT_EQ(refused.code, 15);
  EXPECT_NE(refused.err.find("the log cannot be written: File too large: nothing was sent"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Opcodes('E'), std::vector<std::string>{"12 00"});
}
#endif

// A refusal is said alone: the window's lines belong to a run that reaches the device.
TEST(FlashCommand, RefusalIsPrintedWithoutTheWindowsLines) {
  const std::vector<std::vector<std::string>> refusals = {
      {"--simulate", "flash", kSample, "-d", "E:", "--expect", "ACME", "--yes"},
      {"--simulate", "flash", kSample, "-d", "C:", "--yes"},
      {"--simulate", "flash", kSample, "-d", "E:"},  // not confirmed
  };
  for (const std::vector<std::string>& args : refusals) {
    const Result result = Updatefw(args);
    EXPECT_NE(result.code, 0);
    EXPECT_EQ(result.out, "") << result.out;
  }
  const Result sent =
      Updatefw({"--simulate=fail-at=1,status=busy", "flash", kSample, "-d", "E:", "--yes"});
  EXPECT_EQ(sent.out.rfind("Start to Update FW Code :\n", 0), 0u) << sent.out;
  EXPECT_NE(sent.out.find("Fetch the fw code success!\n"), std::string::npos) << sent.out;

  // The log of a flash that was not confirmed: its header and why nothing was sent.
  testfiles::TempDir dir;
  const std::string log = dir.File("flash.log");
  EXPECT_EQ(Updatefw({"--simulate", "flash", kSample, "-d", "E:", "--log", log}).code, 1);
  const std::string text = testfiles::ReadBytes(log);
  EXPECT_EQ(text.rfind("updatefw 1.", 0), 0u) << text;
  EXPECT_NE(text.find("no terminal to confirm on: nothing was sent"), std::string::npos) << text;
  EXPECT_EQ(text.find("Start to Update FW Code"), std::string::npos) << text;
}

TEST(ListCommand, ShowsTheWindowsDrivesWithTheirIdentityAndThePreselection) {
  const Result text = Updatefw(
      {"--simulate=drives=C:fixed,D:cdrom,E:removable,F:removable:denied,N:remote", "list"});
  EXPECT_EQ(text.code, 0);
  const std::vector<std::string> rows = LinesStartingWith(text.out, "");
  ASSERT_EQ(rows.size(), 6u) << text.out;
  EXPECT_EQ(rows[0].rfind("C:  fixed disk  \"SIMUL\" \"FLASH DEVICE\" \"1.00\"", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind("D:  CD-ROM  ", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("E:  removable  ", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3].rfind("F:  removable  does not open: ERROR_ACCESS_DENIED", 0), 0u) << rows[3];
  // Where it is comes from the device tree, which needs no right to the device.
  EXPECT_NE(rows[3].find("  port 1-6  serial SIM6"), std::string::npos) << rows[3];
  EXPECT_NE(rows[3].find("(the window preselects it)"),
            std::string::npos);  // the highest removable letter
  EXPECT_EQ(rows[4].rfind("N:  network  ", 0), 0u) << rows[4];
  EXPECT_EQ(rows[5], "exit 0: success");
  // INQUIRY, and nothing else, went to each device that opened.
  for (char letter : {'C', 'D', 'E', 'N'})
    EXPECT_EQ(Opcodes(letter), std::vector<std::string>{"12 00"}) << letter;
  EXPECT_TRUE(machine().OpenHandles().empty());

  const Result json = Updatefw({"--simulate", "list", "--json"});
  const std::vector<nlohmann::json> drives = json.Objects();
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[2]["type"], "drive");
  EXPECT_EQ(drives[2]["device"], "E:");
  EXPECT_EQ(drives[2]["preselected"], true);
  EXPECT_EQ(drives[2]["identity"]["vendor"], "SIMUL");
  EXPECT_EQ(drives[2]["identity"]["removable"], true);
  EXPECT_EQ(drives[0]["preselected"], false);
}

// A station's 64 devices beyond the drive letters: disks without a letter, listed after
// the letters, each with its kind (from its storage descriptor) and its own place.
TEST(ListCommand, DisksWithoutALetterFollowTheLetters) {
  const std::string machineLine =
      "--simulate=drives=C:fixed,E:removable,PhysicalDrive0:fixed,PhysicalDrive1-64:removable";
  const Result json = Updatefw({machineLine, "list", "--json"});
  EXPECT_EQ(json.code, 0);
  const std::vector<nlohmann::json> drives = json.Objects();
  ASSERT_EQ(drives.size(), 67u);
  EXPECT_EQ(drives[0]["device"], "C:");
  EXPECT_EQ(drives[1]["device"], "E:");
  EXPECT_EQ(drives[1]["preselected"], true);  // the window's choice: a letter, as ever
  EXPECT_EQ(drives[2]["device"], "PhysicalDrive0");
  EXPECT_EQ(drives[2]["kind"], "fixed disk");
  for (int number = 1; number <= 64; ++number) {
    const nlohmann::json& disk = drives[static_cast<std::size_t>(number + 2)];
    SCOPED_TRACE(number);
    EXPECT_EQ(disk["device"], "PhysicalDrive" + std::to_string(number));
    EXPECT_EQ(disk["path"], "\\\\.\\PhysicalDrive" + std::to_string(number));
    EXPECT_EQ(disk["kind"], "removable");
    EXPECT_EQ(disk["location"]["port"], "2-" + std::to_string(number));
    EXPECT_EQ(disk["preselected"], false);
  }
  EXPECT_EQ(Opcodes("PhysicalDrive64"), std::vector<std::string>{"12 00"});
  EXPECT_TRUE(machine().OpenHandles().empty());

  const Result text = Updatefw({machineLine, "list"});
  const std::vector<std::string> rows = LinesStartingWith(text.out, "PhysicalDrive");
  ASSERT_EQ(rows.size(), 65u) << text.out;
  EXPECT_EQ(rows[64].rfind("PhysicalDrive64  removable  ", 0), 0u) << rows[64];
}

// A disk beyond the letters is flashed as a drive letter is; a fixed one is refused.
TEST(FlashCommand, ADiskWithoutALetterIsFlashedByItsName) {
  const std::string machineLine =
      "--simulate=drives=C:fixed,PhysicalDrive0:fixed,PhysicalDrive1-64:removable,"
      "fail-at=12@PhysicalDrive40";
  const Result flashed =
      Updatefw({machineLine, "flash", kSample, "-d", "physicaldrive64", "--yes", "--json"});
  EXPECT_EQ(flashed.code, 0) << flashed.err;
  EXPECT_EQ(Opcodes("PhysicalDrive64"), FullSequence());
  const Result failed = Updatefw({machineLine, "flash", kSample, "-d", "PhysicalDrive40", "--yes"});
  EXPECT_EQ(failed.code, 98) << failed.err;
  std::vector<std::string> twelve = FullSequence();
  twelve.resize(13);
  EXPECT_EQ(Opcodes("PhysicalDrive40"), twelve);
  const Result fixed = Updatefw({machineLine, "flash", kSample, "-d", "PhysicalDrive0", "--yes"});
  EXPECT_EQ(fixed.code, 67);
  EXPECT_NE(fixed.err.find("PhysicalDrive0 is a fixed disk"), std::string::npos) << fixed.err;
  EXPECT_EQ(Opcodes("PhysicalDrive0"), std::vector<std::string>{});
  const Result missing =
      Updatefw({machineLine, "flash", kSample, "-d", "PhysicalDrive65", "--yes"});
  EXPECT_EQ(missing.code, 67);
  EXPECT_NE(missing.err.find("no such device: PhysicalDrive65"), std::string::npos) << missing.err;
}

// Where each device is: the simulated machine's own per drive, or those the description
// gives; a port names its device for flash, and one that names none or two picks none.
TEST(DeviceLocation, ListAndFlashSayWhereEachDeviceIsAndAPortNamesIt) {
  const std::string drives = "--simulate=drives=E:removable,F:removable,G:removable,";
  const Result text = Updatefw({drives + "port=1-4.3@E:,serial=AA11@E:", "list"});
  const std::vector<std::string> rows = LinesStartingWith(text.out, "");
  ASSERT_EQ(rows.size(), 4u) << text.out;
  EXPECT_NE(rows[0].find("  port 1-4.3  serial AA11"), std::string::npos) << rows[0];
  // Defaults differ per drive, so two identical devices are never in one place.
  EXPECT_NE(rows[1].find("  port 1-6  serial SIM6"), std::string::npos) << rows[1];
  EXPECT_NE(rows[2].find("  port 1-7  serial SIM7"), std::string::npos) << rows[2];

  const Result json = Updatefw({drives + "port=1-4.3@F:", "list", "--json"});
  const std::vector<nlohmann::json> listed = json.Objects();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1]["location"],
            nlohmann::json::parse(R"({"port":"1-4.3","usb_id":null,"serial":"SIM6"})"));

  testfiles::TempDir dir;
  const std::string log = dir.File("f.log");
  const Result flashed = Updatefw({drives + "port=1-4.3@F:", "flash", kSample, "--device",
                                   "port:1-4.3", "--yes", "--json", "--log", log});
  EXPECT_EQ(flashed.code, 0) << flashed.err;
  EXPECT_EQ(Opcodes('E'), std::vector<std::string>{});
  EXPECT_EQ(Opcodes('G'), std::vector<std::string>{});
  ASSERT_FALSE(Opcodes('F').empty());
  const nlohmann::json result = flashed.Objects().back();
  EXPECT_EQ(result["device"], "F:");
  EXPECT_EQ(result["location"]["port"], "1-4.3");
  EXPECT_NE(LogText(log).find("\nlocation: port 1-4.3  serial SIM6\n"), std::string::npos)
      << LogText(log);

  const struct {
    std::string machine, port, reason;
  } refusals[] = {
      {"port=1-4.3@F:", "1-4", "no such device: port:1-4"},
      {"port=1-4.3@F:,port=1-4.3@G:", "1-4.3",
       "port 1-4.3 has 2 devices (F:, G:): name the one to flash by its own name"},
  };
  for (const auto& refusal : refusals) {
    const Result refused = Updatefw(
        {drives + refusal.machine, "flash", kSample, "--device", "port:" + refusal.port, "--yes"});
    EXPECT_EQ(refused.code, 67) << refusal.port;
    EXPECT_NE(refused.err.find(refusal.reason), std::string::npos) << refused.err;
    for (char letter : {'E', 'F', 'G'}) EXPECT_EQ(Opcodes(letter), std::vector<std::string>{});
  }
  const Result common = Updatefw({drives + "port=1-4.3", "list"});
  EXPECT_EQ(common.code, 1) << common.err;  // a usage error
}

#if defined(__linux__)
// sysfs has a device's INQUIRY text as the device sent it: bytes that are not UTF-8
// become U+FFFD in JSON, and the line is still valid JSON.
TEST(ListCommand, JsonTakesAnyBytesFromTheDevice) {
  sysfstree::TempFolder root;
  sysfstree::FakeScsiDevice device;
  device.vendor = "AC\xFF\xFE";
  device.model = "Stick \xC3(";
  device.rev = "1.0";
  device.block = "sdb";
  device.blockDev = "8:16";
  device.removable = true;
  sysfstree::WriteSysfsTree(root.path(), {device});
  const Result result = Updatefw({"list", "--json", "--sysfs-root", root.path()});
  EXPECT_EQ(result.code, 0) << result.err;
  const std::vector<nlohmann::json> drives = result.Objects();
  ASSERT_EQ(drives.size(), 1u);
  const std::string sysfs = drives[0]["facts"]["sysfs"];
  EXPECT_EQ(sysfs.rfind("AC\xEF\xBF\xBD\xEF\xBF\xBD", 0), 0u) << sysfs;
  EXPECT_NE(sysfs.find("Stick \xEF\xBF\xBD("), std::string::npos) << sysfs;
}

// The text listing shows a device's own bytes escaped: a model that holds a terminal
// control sequence cannot move the cursor or retitle the operator's terminal.
TEST(ListCommand, TextEscapesTheDevicesOwnBytes) {
  sysfstree::TempFolder root;
  sysfstree::FakeScsiDevice device;
  device.vendor = "ACME";
  device.model = "Stick\x1b]0;pwned\x07\xFF";
  device.rev = "1.0";
  device.block = "sdb";
  device.blockDev = "8:16";
  device.removable = true;
  sysfstree::WriteSysfsTree(root.path(), {device});
  const Result result = Updatefw({"list", "--sysfs-root", root.path()});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\x07'), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Stick\\x1B]0;pwned\\x07\\xFF"), std::string::npos) << result.out;
}

// A USB device is where its USB port path says, with its vendor:product and serial; a
// device on another bus is at its SCSI address; a port names the device for flash too.
TEST(DeviceLocation, LinuxReadsPortAndSerialFromSysfs) {
  sysfstree::TempFolder root;
  std::vector<sysfstree::FakeScsiDevice> devices(2);
  devices[0].sg = 0;
  devices[0].host = 6;
  devices[0].vendor = "ACME";
  devices[0].model = "Stick";
  devices[0].rev = "1.00";
  devices[0].block = "sdb";
  devices[0].blockDev = "8:16";
  devices[0].removable = true;
  devices[0].usb = sysfstree::FakeUsb{};
  devices[0].usb->busnum = 1;
  devices[0].usb->devpath = "4.3";
  devices[0].usb->idVendor = "0781";
  devices[0].usb->idProduct = "5567";
  devices[0].usb->serial = "4C5300012301";
  devices[1].sg = 1;
  devices[1].host = 2;
  devices[1].target = 1;
  devices[1].vendor = "ATA";
  devices[1].model = "Disk";
  devices[1].rev = "1.0";
  devices[1].block = "sda";
  devices[1].blockDev = "8:0";
  sysfstree::WriteSysfsTree(root.path(), devices);

  const Result json = Updatefw({"list", "--json", "--sysfs-root", root.path()});
  EXPECT_EQ(json.code, 0) << json.err;
  const std::vector<nlohmann::json> listed = json.Objects();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(
      listed[0]["location"],
      nlohmann::json::parse(R"({"port":"1-4.3","usb_id":"0781:5567","serial":"4C5300012301"})"));
  EXPECT_EQ(listed[1]["location"],
            nlohmann::json::parse(R"({"port":"2:0:1:0","usb_id":null,"serial":"unknown"})"));
  const Result text = Updatefw({"list", "--sysfs-root", root.path()});
  EXPECT_NE(text.out.find("  port 1-4.3  usb 0781:5567  serial 4C5300012301"), std::string::npos)
      << text.out;
}
#endif

TEST(SimulateOption, BadSpecIsAUsageError) {
  const Result result = Updatefw({"--simulate=fail-at=99", "list"});
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("--simulate: "), std::string::npos) << result.err;
  // Drives the tool would never show are refused, not silently left out.
  const Result floppies = Updatefw({"--simulate=drives=A:removable,B:removable", "list"});
  EXPECT_EQ(floppies.code, 1);
  EXPECT_NE(
      floppies.err.find("A: is never listed: updatefw, like the window, takes the drives C: to Y:"),
      std::string::npos)
      << floppies.err;
  EXPECT_EQ(floppies.out.find("no devices"), std::string::npos) << floppies.out;
}

// ---- many devices ------------------------------------------------------------------

const char kEightDrives[] =
    "drives=E:removable,F:removable,G:removable,H:removable,I:removable,J:removable,K:removable,L:"
    "removable";

TEST(ParallelFlash, OneFailingDeviceStopsAloneAndTheOthersGetEverything) {
  std::vector<std::string> args = {
      std::string("--simulate=") + kEightDrives + ",fail-at=12@G:,sense=05/24/00@G:", "flash",
      kSample, "--yes", "--json"};
  for (char letter = 'E'; letter <= 'L'; ++letter) {
    args.push_back("--device");
    args.push_back(std::string(1, letter) + ":");
  }
  const Result result = Updatefw(args);
  EXPECT_EQ(result.code, 69);
  std::vector<std::string> failed = FullSequence();
  failed.resize(13);
  for (char letter = 'E'; letter <= 'L'; ++letter) {
    EXPECT_EQ(Opcodes(letter), letter == 'G' ? failed : FullSequence()) << letter;
  }
  int steps = 0;
  std::map<std::string, nlohmann::json> results;
  nlohmann::json summary;
  for (const nlohmann::json& object : result.Objects()) {
    if (object["type"] == "step") ++steps;
    if (object["type"] == "result") results[object["device"]] = object;
    if (object["type"] == "summary") summary = object;
  }
  EXPECT_EQ(steps, 7 * 35 + 12);
  ASSERT_EQ(results.size(), 8u);
  for (const auto& [device, object] : results) {
    SCOPED_TRACE(device);
    EXPECT_EQ(object["ok"], device != "G:");
    EXPECT_EQ(object["exit_code"], device == "G:" ? 5 : 0);
  }
  EXPECT_EQ(results["G:"]["failed_step"], 12);
  EXPECT_EQ(summary["flashed"], 7);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["skipped"], 0);
  EXPECT_EQ(summary["exit_code"], 69);
}

TEST(ParallelFlash, LogDirHasOneLogPerDeviceWithItsOwnLines) {
  testfiles::TempDir dir;
  const std::string folder = dir.File("");
  const Result result =
      Updatefw({"--simulate=drives=E:removable,F:removable,fail-at=9@F:,status=busy@F:", "flash",
                kSample, "-d", "E:", "-d", "F:", "--yes", "--log-dir", folder});
  EXPECT_EQ(result.code, 69);
  std::map<std::string, std::string> logs;  // by the device's part of the name
  for (const auto& entry : std::filesystem::directory_iterator(testfiles::Portable(folder))) {
    const std::string name = entry.path().filename().string();
    std::string text = testfiles::ReadBytes(entry.path().string());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    logs[name.substr(0, name.find('_'))] = WithoutStepLines(text);
    // The device, the local time to the millisecond and the process: unique.
    EXPECT_TRUE(
        std::regex_match(name, std::regex("[EF]_[0-9]{8}-[0-9]{6}\\.[0-9]{3}_[0-9]+\\.log")))
        << name;
  }
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_NE(logs["E"].find("\ndevice: E: (removable)"), std::string::npos);
  EXPECT_NE(logs["E"].find("\nDownload Firmware Code success!!!\n"), std::string::npos);
  EXPECT_EQ(logs["E"].find("BUSY"), std::string::npos);
  EXPECT_NE(logs["F"].find("\ndevice: F: (removable)"), std::string::npos);
  EXPECT_NE(logs["F"].find("\nDownload Bank 5...\nDownload Bank fail!!! Exit update process...\n"),
            std::string::npos);
  EXPECT_NE(logs["F"].find("step 9/35 (0xD1 bank 5) on F: was not accepted: BUSY"),
            std::string::npos)
      << logs["F"];
  EXPECT_EQ(logs["F"].find("Download Firmware Code success!!!"), std::string::npos);
}

// On a terminal: one status line per device, redrawn in place on the err stream, and
// the results on the out stream; the workers redraw it from their own threads. The
// lines are redrawn at most every 50 ms, at the start of a step: with 3 ms a command
// the 35 steps of E span at least 102 ms, so one of its own step starts redraws the
// lines while it is in flight, however the workers are scheduled. The terminal is 60
// columns wide: the refusal's line is cut on it, and gone with the rest once all are done.
TEST(ParallelFlash, TerminalShowsOneStatusLinePerDevice) {
  const std::vector<std::string> args = {
      "updatefw", "--simulate=drives=C:fixed,E:removable,F:removable,latency=3",
      "flash",    kSample,
      "-d",       "C:",
      "-d",       "E:",
      "-d",       "F:",
      "--yes"};
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  CliStreams io{out, err, false, true, nullptr, [] { return TerminalSize{60, 24}; }};
  EXPECT_EQ(RunUpdatefw(static_cast<int>(argv.size()), argv.data(), io), 69);
  EXPECT_NE(err.str().find("\x1b[2K"), std::string::npos);
  EXPECT_NE(err.str().find("E:  SIMUL FLASH DEVICE 1.00  step "), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("C:  fixed disk  refused: C: is a fixed disk"), std::string::npos)
      << err.str();
  EXPECT_NE(out.str().find("F:  SIMUL FLASH DEVICE 1.00  flashed in "), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("2 flashed, 1 failed, 0 skipped\n"), std::string::npos) << out.str();
  // The refusal's report before the lines and the exit line after them are plain text.
  clitest::TerminalScreen screen(60, 24);
  const std::size_t drawn = err.str().find('\x1b');
  screen.Write(err.str().substr(0, drawn));
  const int reportWraps = screen.Wraps();
  screen.Write(err.str().substr(drawn));
  EXPECT_EQ(screen.Wraps() - reportWraps, screen.WrapsSinceLastControl()) << err.str();
  for (const std::string& line : screen.Lines())
    EXPECT_EQ(line.find("SIMUL"), std::string::npos) << line;
  EXPECT_EQ(LinesStartingWith(out.str(), "C:  fixed disk  refused: ").size(), 1u) << out.str();
}

TEST(ParallelFlash, AllRemovableWithExpectSkipsAnotherDevice) {
  const Result result = Updatefw(
      {"--simulate=drives=C:fixed,E:removable,F:removable,G:removable,inquiry=ACME:OTHER:2.0@F:",
       "flash", kSample, "--all-removable", "--expect", "simul:flash device", "--yes"});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(Opcodes('E'), FullSequence());
  EXPECT_EQ(Opcodes('G'), FullSequence());
  EXPECT_EQ(Opcodes('F'), std::vector<std::string>{"12 00"});
  EXPECT_TRUE(machine().RequestsOn('C').empty());  // not removable: not even asked
  EXPECT_NE(result.err.find("skipped: F: is \"ACME OTHER 2.0\""), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("2 flashed, 0 failed, 1 skipped\n"), std::string::npos) << result.out;
  // Without a terminal: one line per device when it finishes.
  EXPECT_EQ(LinesStartingWith(result.out, "E:  SIMUL FLASH DEVICE 1.00  flashed in ").size(), 1u)
      << result.out;
}

// The drive letter of each download command (INQUIRY left out) the machine received,
// in the order they arrived.
std::string DownloadLettersInArrivalOrder(char first, char last) {
  std::map<HANDLE, char> letterOf;
  for (char letter = first; letter <= last; ++letter) {
    for (const sim::Request& request : machine().RequestsOn(letter))
      letterOf[request.handle] = letter;
  }
  std::string letters;
  for (const sim::Request& request : machine().Requests()) {
    if (request.cdb[0] == 0x12) continue;
    const auto found = letterOf.find(request.handle);
    letters += found == letterOf.end() ? '?' : found->second;
  }
  return letters;
}

// The most devices at one point of the arrival order that had received their first
// download command and were still to receive their last.
int MostDevicesUnderway(const std::string& letters) {
  std::map<char, std::size_t> firstAt, lastAt;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    firstAt.emplace(letters[i], i);
    lastAt[letters[i]] = i;
  }
  int most = 0;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    int underway = 0;
    for (const auto& [letter, at] : firstAt) underway += at <= i && i <= lastAt[letter];
    most = std::max(most, underway);
  }
  return most;
}

TEST(ParallelFlash, JobsLimitsTheDevicesInFlight) {
  for (int jobs : {1, 2, 0}) {
    SCOPED_TRACE(jobs);
    // 1 ms a command: a request is in flight from its arrival until its answer, and a
    // worker waiting to be scheduled stays in flight, so 8 workers of 36 requests each
    // overlap even on a loaded machine.
    std::vector<std::string> args = {std::string("--simulate=") + kEightDrives + ",latency=1",
                                     "flash", kSample, "--all-removable", "--yes"};
    if (jobs > 0) {
      args.push_back("--jobs");
      args.push_back(std::to_string(jobs));
    }
    const Result result = Updatefw(args);
    EXPECT_EQ(result.code, 0) << result.err;
    for (char letter = 'E'; letter <= 'L'; ++letter)
      EXPECT_EQ(Opcodes(letter), FullSequence()) << letter;
    // Shown by the order the commands arrived in, whatever the timing: a device's
    // commands come in one stretch with at most jobs - 1 others started beside it.
    const std::string letters = DownloadLettersInArrivalOrder('E', 'L');
    if (jobs == 1) {
      std::string oneAfterTheOther;
      for (char letter = 'E'; letter <= 'L'; ++letter) oneAfterTheOther += std::string(35, letter);
      EXPECT_EQ(letters, oneAfterTheOther);
    }
    if (jobs > 0) {
      EXPECT_LE(MostDevicesUnderway(letters), jobs) << letters;
      EXPECT_LE(machine().MaxConcurrentRequests(), jobs);
    } else {
      EXPECT_GT(machine().MaxConcurrentRequests(),
                2);  // all at once: the limit above means something
    }
  }
}

}  // namespace

namespace {

// The requests a device got after its last download command (step 35), as their first
// two bytes: after the flash, nothing but INQUIRY may reach it.
std::vector<std::string> AfterTheLastCommand(char letter) {
  const std::vector<std::string> all = Opcodes(letter);
  std::vector<std::string> after;
  int downloads = 0;
  for (const std::string& opcode : all) {
    if (downloads == 35) after.push_back(opcode);
    if (opcode != "12 00") ++downloads;
  }
  return after;
}

// The result object of device among objects (a copy), or null.
nlohmann::json ResultOf(const std::vector<nlohmann::json>& objects, const std::string& device) {
  for (const nlohmann::json& object : objects) {
    if (object["type"] == "result" && object["device"] == device) return object;
  }
  return nullptr;
}

}  // namespace

// A device that restarts after the last command is waited for, found again and asked
// who it is: the revision before and after in the text, the JSON and the log.
TEST(DeviceReturn, BackWithTheExpectedRevision) {
  testfiles::TempDir dir;
  const std::string log = dir.File("e.log");
  const std::string machine = "--simulate=drives=E:removable,reenumerate=100,revision-after=1.01";
  const Result text = Updatefw({machine, "flash", kSample, "-d", "E:", "--yes", "--log", log,
                                "--expect-revision", "1.01", "--return-timeout", "5"});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("\nE: is back, revision 1.00 -> 1.01\n"), std::string::npos) << text.out;
  EXPECT_NE(LogText(log).find("\nE: is back, revision 1.00 -> 1.01\n"), std::string::npos);
  EXPECT_FALSE(AfterTheLastCommand('E').empty());
  for (const std::string& opcode : AfterTheLastCommand('E')) EXPECT_EQ(opcode, "12 00");

  const Result json = Updatefw({machine, "flash", kSample, "-d", "E:", "--yes", "--json",
                                "--expect-revision", "1.01", "--return-timeout", "5"});
  EXPECT_EQ(json.code, 0) << json.err;
  const nlohmann::json result = ResultOf(json.Objects(), "E:");
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["ok"], true);
  const nlohmann::json& back = result["return"];
  EXPECT_EQ(back["outcome"], "back");
  EXPECT_EQ(back["left"], true);
  EXPECT_EQ(back["revision_before"], "1.00");
  EXPECT_EQ(back["revision_after"], "1.01");
  EXPECT_EQ(back["new_revision_seen"], true);
  EXPECT_EQ(back["followed_by"], "port 1-5");
}

// Coming back with the old revision while another is expected, and not coming back,
// are failures of the flash with their own codes, within the time-out.
TEST(DeviceReturn, OldRevisionOrNoReturnFailsWithItsOwnCode) {
  const struct {
    const char* machine;
    int code;
    const char* outcome;
    const char* message;
  } rows[] = {
      {"reenumerate=100", 73, "wrong-revision",
       "the download was accepted but E: came back with revision 1.00, not the expected 1.01: "
       "the new firmware does not run"},
      // It never leaves and keeps its old revision: watched to the end, in case it restarts.
      {"latency=0", 73, "wrong-revision",
       "the download was accepted but E: still reports revision 1.00 after 1 s, not the expected "
       "1.01: unplug and replug it, then run updatefw list"},
      {"returns=no", 72, "not-back",
       "the download was accepted but the device did not come back within 1 s: unplug and "
       "replug it, then run updatefw list"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.machine);
    const std::string machine = std::string("--simulate=drives=E:removable,") + row.machine;
    const Result text = Updatefw({machine, "flash", kSample, "-d", "E:", "--yes",
                                  "--expect-revision", "1.01", "--return-timeout", "1"});
    EXPECT_EQ(text.code, row.code);
    EXPECT_NE(text.err.find(std::string("updatefw: ") + row.message + "\n  location: port 1-5"),
              std::string::npos)
        << text.err;
    const Result json = Updatefw({machine, "flash", kSample, "-d", "E:", "--yes", "--json",
                                  "--expect-revision", "1.01", "--return-timeout", "1"});
    EXPECT_EQ(json.code, row.code);
    const nlohmann::json result = ResultOf(json.Objects(), "E:");
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["state"], "flashed");
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["exit_code"], row.code);
    EXPECT_EQ(result["return"]["outcome"], row.outcome);
    EXPECT_EQ(result["error"], row.message);
    for (const std::string& opcode : AfterTheLastCommand('E')) EXPECT_EQ(opcode, "12 00");
  }
}

// Back under another letter: found by its port and serial, not by its model, while an
// identical device is attached; it is not even opened.
TEST(DeviceReturn, BackUnderAnotherLetterIsFoundByItsPortNotByItsModel) {
  const std::string machine =
      "--simulate=drives=E:removable,G:removable,inquiry=ACME:STICK:1.00,"
      "reenumerate=100:F:@E:,revision-after=1.01@E:";
  const Result json = Updatefw({machine, "flash", kSample, "-d", "E:", "--yes", "--json",
                                "--expect-revision", "1.01", "--return-timeout", "5"});
  EXPECT_EQ(json.code, 0) << json.err;
  const nlohmann::json result = ResultOf(json.Objects(), "E:");
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["return"]["device_after"], "F:");
  EXPECT_EQ(result["return"]["revision_after"], "1.01");
  EXPECT_EQ(Opcodes('G'), std::vector<std::string>{});
  EXPECT_EQ(Opcodes('F').back(), "12 00");
  const std::pair<std::string, std::string> moved = sim::Machine::Instance().LocationOf('F');
  EXPECT_EQ(moved.first, "1-5");  // it kept its port and serial
  EXPECT_EQ(moved.second, "SIM5");

  // A device that comes back where another one is: a mistake of the description.
  const Result clash =
      Updatefw({"--simulate=drives=E:removable,G:removable,reenumerate=100:G:@E:", "list"});
  EXPECT_EQ(clash.code, 1) << clash.err;
}

// Two devices that share a serial and whose port the platform does not tell: the
// serial tells neither from the other, so the flashed one is followed by its name
// alone, and the other device, whatever it answers, is never taken for it.
TEST(DeviceReturn, ASerialSharedWithAnotherDeviceIsNoIdentity) {
  const std::string twins =
      "--simulate=drives=E:removable,F:removable,serial=X@E:,serial=X@F:,"
      "port=unknown@E:,port=unknown@F:,inquiry=SIMUL:FLASH DEVICE:1.01@F:,";
  const struct {
    const char* what;
    const char* machine;
    int code;
    const char* outcome;
    const char* deviceAfter;  // "" when none
  } rows[] = {
      // F: already runs 1.01: its answer is not E:'s.
      {"E: never comes back", "returns=no@E:", 72, "not-back", ""},
      {"E: comes back as E:", "reenumerate=100@E:,revision-after=1.01@E:", 0, "back", "E:"},
      // G: with serial X could be either of them: not taken.
      {"E: comes back as G:", "reenumerate=100:G:@E:,revision-after=1.01@E:", 72, "not-back", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Result json = Updatefw({twins + row.machine, "flash", kSample, "-d", "E:", "--yes",
                                  "--json", "--expect-revision", "1.01", "--return-timeout", "1"});
    EXPECT_EQ(json.code, row.code) << json.out << json.err;
    const nlohmann::json result = ResultOf(json.Objects(), "E:");
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["return"]["outcome"], row.outcome);
    EXPECT_EQ(result["return"]["followed_by"], "name E: (its serial X is shared with F:)");
    if (*row.deviceAfter != 0)
      EXPECT_EQ(result["return"]["device_after"], row.deviceAfter);
    else
      EXPECT_TRUE(result["return"]["device_after"].is_null());
    EXPECT_TRUE(Opcodes('F').empty());  // never asked: it is not E:
  }
  const Result text = Updatefw({twins + "returns=no@E:", "flash", kSample, "-d", "E:", "--yes",
                                "--expect-revision", "1.01", "--return-timeout", "1"});
  EXPECT_EQ(text.code, 72);
  EXPECT_NE(
      text.out.find("waiting up to 1 s for E: to come back (by its name: its serial X is shared "
                    "with F:)\n"),
      std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("is back"), std::string::npos) << text.out;
}

// Windows's ports (the USB location path in short: controller, then hub ports) as the
// simulated machine's device tree tells them: listed, named in any case by --device
// port:, and followed when the device comes back under another letter.
TEST(DeviceLocation, WindowsPortsNameAndFollowTheirDevices) {
  const std::string description =
      "--simulate=drives=E:removable,F:removable,inquiry=ACME:STICK:1.00,"
      "port=1C04.0000-2.1@E:,serial=AA11@E:,port=1C04.0000-2.2@F:";
  const Result listed = Updatefw({description, "list"});
  const std::vector<std::string> rows = LinesStartingWith(listed.out, "");
  ASSERT_EQ(rows.size(), 3u) << listed.out;
  EXPECT_NE(rows[0].find("  port 1C04.0000-2.1  serial AA11"), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("  port 1C04.0000-2.2  serial SIM6"), std::string::npos) << rows[1];

  const Result flashed =
      Updatefw({description + ",reenumerate=100:G:@F:,revision-after=1.01@F:", "flash", kSample,
                "--device", "port:1c04.0000-2.2", "--yes", "--json", "--expect-revision", "1.01",
                "--return-timeout", "5"});
  EXPECT_EQ(flashed.code, 0) << flashed.err;
  const nlohmann::json result = ResultOf(flashed.Objects(), "F:");
  ASSERT_TRUE(result.is_object()) << flashed.out;
  EXPECT_EQ(result["location"]["port"], "1C04.0000-2.2");
  EXPECT_EQ(result["return"]["followed_by"], "port 1C04.0000-2.2");
  EXPECT_EQ(result["return"]["device_after"], "G:");
  EXPECT_EQ(result["return"]["revision_after"], "1.01");
  EXPECT_EQ(Opcodes('E'), std::vector<std::string>{});  // the identical device beside it
  EXPECT_EQ(Opcodes('G').back(), "12 00");
  EXPECT_TRUE(machine().OpenHandles().empty());
  EXPECT_EQ(machine().Unmet(), std::vector<std::string>{});
}

// Each device is followed on its own: one that does not come back delays no other's
// result, and each has its own outcome and code.
TEST(DeviceReturn, ManyDevicesEachWithItsOwnOutcome) {
  const std::string machine =
      "--simulate=drives=E:removable,F:removable,G:removable,H:removable,"
      "reenumerate=50@E:,revision-after=1.01@E:,returns=no@F:,reenumerate=50@G:,"
      "revision-after=1.01@H:";
  const Result json =
      Updatefw({machine, "flash", kSample, "-d", "E:", "-d", "F:", "-d", "G:", "-d", "H:", "--yes",
                "--json", "--expect-revision", "1.01", "--return-timeout", "1"});
  EXPECT_EQ(json.code, 69) << json.err;
  const std::vector<nlohmann::json> objects = json.Objects();
  const struct {
    const char* device;
    int code;
    const char* outcome;
  } expected[] = {{"E:", 0, "back"},
                  {"F:", 72, "not-back"},
                  {"G:", 73, "wrong-revision"},
                  {"H:", 0, "back"}};  // never left, but switched at once
  for (const auto& device : expected) {
    SCOPED_TRACE(device.device);
    const nlohmann::json result = ResultOf(objects, device.device);
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["exit_code"], device.code);
    EXPECT_EQ(result["return"]["outcome"], device.outcome);
  }
  EXPECT_EQ(objects.back()["type"], "summary");
  EXPECT_EQ(objects.back()["flashed"], 2);
  EXPECT_EQ(objects.back()["failed"], 2);
}

// --return-timeout 0 sends nothing after the last command; the default waits, and a
// device that never left and answers at once is back at once.
TEST(DeviceReturn, ZeroTimeoutDoesNotWait) {
  const Result result = Updatefw(
      {"--simulate", "flash", kSample, "-d", "E:", "--yes", "--json", "--return-timeout", "0"});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(AfterTheLastCommand('E'), std::vector<std::string>{});
  EXPECT_EQ(ResultOf(result.Objects(), "E:")["return"]["outcome"], "not-awaited");
  const Result both = Updatefw({"--simulate", "flash", kSample, "-d", "E:", "--yes",
                                "--return-timeout", "0", "--expect-revision", "1.01"});
  EXPECT_EQ(both.code, 1) << both.err;
}

#if defined(_WIN32)
// The machine's own arrivals on Windows (under Wine as well): the notifications are
// registered, and the devices present are the catalog's, by the catalog's names.
TEST(DevicePlatform, WindowsArrivalsStartWithTheCatalogsDevices) {
  cli::DeviceChoice choice;
  std::optional<cli::Failure> failure;
  std::unique_ptr<DeviceCatalog> catalog = cli::OpenDevicePlatform(choice, failure);
  ASSERT_NE(catalog, nullptr);
  std::unique_ptr<DeviceArrivals> arrivals = cli::OpenDeviceArrivals(choice, failure);
  ASSERT_NE(arrivals, nullptr) << (failure ? failure->message : "");
  std::vector<std::string> listed, present;
  for (const FlashTarget& target : catalog->List()) listed.push_back(target.name);
  for (const DeviceEvent& event : arrivals->Present()) {
    EXPECT_EQ(event.kind, DeviceEvent::Kind::Arrived);
    present.push_back(event.name);
  }
  EXPECT_EQ(present, listed);
  arrivals.reset();
  platform::UseKernel(sim::SimulatedKernel());  // the other tests' machine again
}
#endif
