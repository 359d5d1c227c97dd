// What `updatefw flash` shows on a terminal while it sends: for one device a progress
// line, for many one status line per device, redrawn in place on the err stream. The
// full texts are the report's at the end; these lines are cut to the terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/Updatefw.h"
#include "flash/FlashSession.h"

namespace cli {

// Lines at the bottom of a terminal, replaced as a whole. Each is escaped and cut to
// one column less than the width, so that it takes one row and never leaves the
// cursor at the margin; the terminal is asked its size at each redraw, and the rows
// of the lines drawn before are counted at the new width (terminals rewrap lines when
// they are resized), so that a redraw starts where they start and erases what is left
// below. More lines than the terminal has rows, less one, end in a line that counts
// the rest. Not thread-safe: the caller keeps the calls apart.
class LiveLines {
 public:
  // size: the terminal's size now; eraseRowsAbove: moves the cursor up that many rows,
  // to the row's start, and erases from there (unset: by control sequences on terminal).
  LiveLines(std::ostream& terminal, std::function<TerminalSize()> size,
            std::function<void(int rows)> eraseRowsAbove = nullptr);

  // Replaces what is drawn with lines; the cursor ends on the row below them.
  void Draw(const std::vector<std::string>& lines);
  // Erases what is drawn: the cursor ends where the first line was.
  void Clear();
  // The lines Draw shows in full at the terminal's size now: more end in the line that
  // counts the rest.
  std::size_t Room() const;

 private:
  // Moves the cursor to where the drawn lines start, at this width; returns the rows
  // left to erase there (none when the platform's calls erased them).
  int MoveToStart(int columns);
  // Erases rows rows from the cursor down, one by one, and comes back.
  void EraseRows(int rows);

  std::ostream& terminal_;
  std::function<TerminalSize()> size_;
  std::function<void(int rows)> eraseRowsAbove_;
  std::vector<std::size_t> drawn_;  // the length of each line on the screen
};

// The text of a line cut to at most columns characters, "..." marking the cut.
std::string FitToWidth(const std::string& line, std::size_t columns);

// The progress of the devices of one flash on a terminal, from the flash's events.
// The caller serializes the calls (they come from the workers).
class FlashDisplay {
 public:
  // runs are the records of the flash, in order; only those Ready are sent to.
  FlashDisplay(LiveLines lines, const std::vector<DeviceRun>& runs);

  void StepStarting(const DeviceRun& run, const UpdateStep& step);
  // The last device to finish ends the display: the report is printed after it.
  void DeviceFinished(const DeviceRun& run);
  // Erases the lines, before another text goes to the terminal; the next step draws
  // them again.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;

  void Draw();
  double SecondsOf(const std::string& name) const;
  std::string StatusLine(const DeviceRun& run) const;

  LiveLines lines_;
  const std::vector<DeviceRun>& runs_;
  const bool many_;
  std::map<std::string, UpdateStep> current_;
  std::map<std::string, Clock::time_point> started_;
  std::set<std::string> sending_;
  std::set<std::string> finished_;
  Clock::time_point lastDraw_{};
};

}  // namespace cli
