// The built updatefw on a pseudo-terminal of 80 x 24, as a user sees it: what it writes
// goes through a model of the terminal's screen, and the screen at the end must hold
// the window's lines and the report once, with no progress line left behind, and the
// progress lines must never have wrapped. Linux only (forkpty).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TerminalScreen.h"

namespace {

using clitest::TerminalScreen;
using Lines = std::vector<std::string>;

struct TerminalRun {
  int code = -1;
  std::string output;
};

// Runs the program in the sample's folder on a new pseudo-terminal (standard input,
// output and error) and feeds all it writes to screen.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, TerminalScreen& screen, int columns,
                          int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(UPDATEFW_PROGRAM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (chdir(UPDATEFW_SAMPLES_DIR) == 0) execv(UPDATEFW_PROGRAM, argv.data());
    _exit(127);
  }
  TerminalRun run;
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed, errno " << errno;
    return run;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the program has closed its end
    const std::string chunk(buffer, static_cast<std::size_t>(got));
    run.output += chunk;
    screen.Write(chunk);
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The times vary from run to run.
Lines WithoutTimes(const Lines& lines) {
  static const std::regex kTime("[0-9]+\\.[0-9]{2} s");
  Lines result;
  for (const std::string& line : lines) result.push_back(std::regex_replace(line, kTime, "T s"));
  return result;
}

const Lines kLoadLines = {"Start to Update FW Code :",
                          "sample.hex",
                          "",
                          "Fetch the fw code...",
                          "Fetch the fw code success!",
                          ""};

TEST(TerminalDisplay, ManyDevicesWithAFailureLeaveTheReportOnceAndNothingElse) {
  TerminalScreen screen(80, 24);
  const TerminalRun run = RunOnTerminal(
      {"--simulate=drives=E:removable,F:removable,G:removable,H:removable,latency=10,fail-at=12@G:,"
       "sense=05/24/00@G:",
       "flash", "sample.hex", "-d", "E:", "-d", "F:", "-d", "G:", "-d", "H:", "--yes"},
      screen, 80, 24);
  EXPECT_EQ(run.code, 69) << run.output;
  EXPECT_NE(run.output.find("step "), std::string::npos)
      << "the progress was not drawn: " << run.output;
  Lines expected = kLoadLines;
  for (const char* line :
       {"E:  SIMUL FLASH DEVICE 1.00  flashed in T s, back: revision 1.00 -> 1.00 (the new "
        "revision is not yet seen)",
        "F:  SIMUL FLASH DEVICE 1.00  flashed in T s, back: revision 1.00 -> 1.00 (the new "
        "revision is not yet seen)",
        "G:  SIMUL FLASH DEVICE 1.00  failed at step 12/35 (0xD1 bank 8): CHECK CONDITION, Illegal "
        "Request: Invalid "
        "field in cdb (exit 5)",
        "H:  SIMUL FLASH DEVICE 1.00  flashed in T s, back: revision 1.00 -> 1.00 (the new "
        "revision is not yet seen)",
        "3 flashed, 1 failed, 0 skipped",
        "exit 69: some devices were not flashed (each device's code is in its result)"}) {
    expected.push_back(line);
  }
  EXPECT_EQ(WithoutTimes(screen.Lines()), expected) << run.output;
  // The report's long line wraps, after the last redraw; no progress line ever did.
  EXPECT_EQ(screen.Wraps(), screen.WrapsSinceLastControl()) << run.output;
  EXPECT_EQ(screen.UnknownControls(), 0);
}

// More devices than the terminal has rows: the lines that do not fit are counted, and
// the report at the end has them all.
TEST(TerminalDisplay, MoreDevicesThanRowsLeaveOnlyTheReport) {
  std::string drives = "--simulate=latency=10,drives=";
  Lines expected = kLoadLines;
  for (char letter = 'D'; letter <= 'X'; ++letter) {
    drives += std::string(letter == 'D' ? "" : ",") + letter + ":removable";
    expected.push_back(std::string(1, letter) +
                       ":  SIMUL FLASH DEVICE 1.00  flashed in T s, back: revision 1.00 -> 1.00 "
                       "(the new revision is not yet seen)");
  }
  expected.push_back("21 flashed, 0 failed, 0 skipped");
  expected.push_back("exit 0: success");
  TerminalScreen screen(80, 12);
  const TerminalRun run =
      RunOnTerminal({drives, "flash", "sample.hex", "--all-removable", "--yes"}, screen, 80, 12);
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("... and 11 more"), std::string::npos) << run.output;
  EXPECT_EQ(WithoutTimes(screen.Lines()), expected) << run.output;
}

// At 20 columns the progress line itself is wider than the terminal.
TEST(TerminalDisplay, OneDeviceLeavesTheWindowsLinesAndNoProgressLine) {
  for (int columns : {80, 20}) {
    SCOPED_TRACE(columns);
    TerminalScreen screen(columns, 24);
    const TerminalRun run = RunOnTerminal(
        {"--simulate=latency=10", "flash", "sample.hex", "-d", "E:", "--yes"}, screen, columns, 24);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("step "), std::string::npos)
        << "the progress was not drawn: " << run.output;
    Lines expected = kLoadLines;
    for (int bank = 0; bank < 32; ++bank)
      expected.push_back("Download Bank " + std::to_string(bank) + "...");
    expected.push_back("");
    expected.push_back("Download Firmware Code success!!!");
    // The device is followed after the last command: it never left, and answers at once.
    expected.push_back("waiting up to 30 s for E: to come back (port 1-5)");
    expected.push_back("E: answers as before, revision 1.00 -> 1.00: the new one is not yet seen");
    expected.push_back("exit 0: success");
    EXPECT_EQ(screen.Lines(), expected) << run.output;
    if (columns == 80) {
      EXPECT_EQ(screen.Wraps(), 0);
    }
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The terminal goes away in the middle of a flash (SIGHUP, then writes to it fail with
// EIO): the process is not ended by it, finishes the command in flight on each device,
// completes the log, and standard output, a file here, gets every result.
TEST(TerminalHangUp, FlashFinishesTheCommandsInFlightAndWritesEveryResult) {
  char folder[] = "/tmp/updatefw-hangup-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string out = std::string(folder) + "/out.txt";
  const std::string logs = std::string(folder) + "/logs";
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || dup2(file, 1) < 0) _exit(126);
    const char* argv[] = {UPDATEFW_PROGRAM,
                          "--simulate=drives=E:removable,F:removable,latency=20",
                          "flash",
                          "sample.hex",
                          "-d",
                          "E:",
                          "-d",
                          "F:",
                          "--yes",
                          "--log-dir",
                          logs.c_str(),
                          nullptr};
    if (chdir(UPDATEFW_SAMPLES_DIR) == 0) execv(UPDATEFW_PROGRAM, const_cast<char**>(argv));
    _exit(127);
  }
  ASSERT_GT(child, 0) << "forkpty failed, errno " << errno;
  // Until the progress shows a device at step 10 or beyond (the display redraws at its
  // own pace, so it may skip a step): the flash is well under way.
  const std::regex underWay("step ([1-2][0-9]|3[0-4])/35");
  std::string shown;
  char buffer[4096];
  while (!std::regex_search(shown, underWay)) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  ASSERT_TRUE(std::regex_search(shown, underWay)) << shown;
  kill(child, SIGHUP);
  close(terminal);  // the terminal is gone: what the program writes to it fails
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 71);

  const std::string results = ReadWhole(out);
  for (const char* device : {"E:", "F:"}) {
    const std::regex line(std::string("(^|\n)") + device +
                          "  SIMUL FLASH DEVICE 1\\.00  interrupted after step [0-9]+/35: "
                          "partly written \\(exit 71\\)\n");
    EXPECT_TRUE(std::regex_search(results, line)) << device << "\n" << results;
  }
  EXPECT_NE(results.find("0 flashed, 0 failed, 0 skipped, 2 interrupted\n"), std::string::npos)
      << results;
  // Each log is complete: the command it sent last has its outcome, and the result ends it.
  int logCount = 0;
  for (const char* device : {"E", "F"}) {
    const std::string pattern = logs + "/" + device + "_";
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
      const std::string file = entry.path().string();
      if (file.rfind(pattern, 0) != 0) continue;
      ++logCount;
      const std::string text = ReadWhole(file);
      const std::size_t sending = text.rfind("\nsending step ");
      ASSERT_NE(sending, std::string::npos) << text;
      const std::string step =
          text.substr(sending + 9, text.find(')', sending) - sending - 8);  // "step N/35 (...)"
      EXPECT_NE(text.find("\nsent " + step + ": accepted", sending), std::string::npos) << text;
      EXPECT_NE(text.find("interrupted (SIGHUP)"), std::string::npos) << text;
      EXPECT_NE(text.find("interrupted after " + step.substr(0, step.find(' ', 5))),
                std::string::npos)
          << text;
    }
  }
  EXPECT_EQ(logCount, 2);
  std::filesystem::remove_all(folder);
}

}  // namespace

// The station's board on a narrow terminal: redrawn in place, every line cut to the
// width so that none ever wraps, and at the end each port's last state under the
// totals (no rate in the first minute: it would mean nothing yet), then a full line
// for each device that did not pass, with the summary after them.
TEST(TerminalDisplay, TheStationsBoardFitsTheWidthAndEndsWithEachPortsState) {
  TerminalScreen screen(60, 24);
  const TerminalRun run = RunOnTerminal(
      {"--simulate=drives=C:fixed,E:removable,F:removable,G:removable,latency=10,fail-at=12@F:,"
       "inquiry=OTHER:THING:1.00@G:,arrive=20@G:,arrive=50@E:,arrive=100@F:",
       "watch", "sample.hex", "--expect", "SIMUL:FLASH DEVICE", "--yes", "--count", "2"},
      screen, 60, 24);
  EXPECT_EQ(run.code, 69) << run.output;
  EXPECT_NE(run.output.find("flashing step "), std::string::npos)
      << "the board was not drawn: " << run.output;
  static const std::regex kSeconds("  \\([0-9]+ s\\)$");
  Lines lines;
  for (const std::string& line : WithoutTimes(screen.Lines()))
    lines.push_back(std::regex_replace(line, kSeconds, "  (N s)"));
  const Lines expected = {
      "updatefw: watching for SIMUL:FLASH DEVICE; Ctrl+C ends",
      "passed 1  failed 1  refused 2  (N s)",
      "1-3  C:  fixed disk  refused: C: is a fixed disk: refuse...",
      "1-5  E:  SIMUL FLASH DEVICE 1.00  passed in T s, revi...",
      "1-6  F:  SIMUL FLASH DEVICE 1.00  failed at step 12/35 (...",
      "1-7  G:  OTHER THING 1.00  refused: G: is \"OTHER THING 1...",
  };
  ASSERT_GE(lines.size(), expected.size() + 5) << run.output;
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected)
      << run.output;
  // In the order they finished, uncut.
  const std::size_t end = expected.size();
  EXPECT_EQ(lines[end].rfind("1-3  C:  fixed disk  refused: C: is a fixed disk: refused without "
                             "--allow-fixed-disk",
                             0),
            0u)
      << lines[end];
  EXPECT_EQ(
      lines[end + 1].rfind("1-7  G:  OTHER THING 1.00  refused: G: is \"OTHER THING 1.00\"", 0), 0u)
      << lines[end + 1];
  EXPECT_EQ(lines[end + 2].rfind(
                "1-6  F:  SIMUL FLASH DEVICE 1.00  failed at step 12/35 (0xD1 bank 8): ", 0),
            0u)
      << lines[end + 2];
  EXPECT_NE(lines[end + 2].find("(exit "), std::string::npos) << lines[end + 2];
  EXPECT_EQ(lines[end + 3], "1 passed, 1 failed, 2 refused in T s (ended: count)");
  EXPECT_EQ(lines.back(),
            "exit 69: some devices were not flashed (each device's code is in its result)");
  // Only the full lines after the board wrap, after the last redraw.
  EXPECT_EQ(screen.Wraps(), screen.WrapsSinceLastControl()) << run.output;
  EXPECT_EQ(screen.UnknownControls(), 0);
}

// More ports than the terminal has rows: the one that failed, at the last port, is kept
// in view above those that passed (which the count at the bottom sums up), and after
// the board its full line says what became of it.
TEST(TerminalDisplay, AFailedDeviceBelowTheBoardsLastRowIsKeptInViewAndListedAtTheEnd) {
  TerminalScreen screen(80, 12);
  const TerminalRun run = RunOnTerminal(
      {"--simulate=drives=C:fixed,E:removable,F:removable,G:removable,H:removable,I:removable,"
       "J:removable,K:removable,L:removable,M:removable,N:removable,O:removable,latency=2,"
       "fail-at=12@O:",
       "watch", "sample.hex", "--expect", "SIMUL:FLASH DEVICE", "--yes", "--count", "11"},
      screen, 80, 12);
  EXPECT_EQ(run.code, 69) << run.output;
  const Lines lines = WithoutTimes(screen.Lines());
  const auto summary = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("10 passed, 1 failed, 1 refused in ", 0) == 0;
  });
  ASSERT_NE(summary, lines.end()) << run.output;
  // The board's last drawing: the totals, the failed port first, then the others cut
  // to the rows left; then the one full line of each device that did not pass.
  const auto totals = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("passed 10  failed 1  refused 1  (", 0) == 0;
  });
  ASSERT_NE(totals, lines.end()) << run.output;
  ASSERT_GE(summary - totals, 12) << run.output;
  EXPECT_EQ(totals[1].rfind("1-15  O:  SIMUL FLASH DEVICE 1.00  failed at step 12/35 (", 0), 0u)
      << totals[1];
  EXPECT_EQ(totals[2].rfind("1-3   C:  fixed disk  refused", 0), 0u) << totals[2];
  EXPECT_EQ(totals[10], "... and 3 more");
  EXPECT_EQ(summary[-2].rfind("1-3  C:  fixed disk  refused: ", 0), 0u) << summary[-2];
  EXPECT_EQ(summary[-1].rfind("1-15  O:  SIMUL FLASH DEVICE 1.00  failed at step 12/35 (0xD1 "
                              "bank 8): ",
                              0),
            0u)
      << summary[-1];
  EXPECT_NE(summary[-1].find("(exit "), std::string::npos) << summary[-1];
}
