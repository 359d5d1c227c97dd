#include "cli/FlashDisplay.h"

#include <algorithm>
#include <string>

#include "cli/FlashReport.h"
#include "cli/Output.h"
#include "text/NumberText.h"

namespace cli {
namespace {

// "step 3/35"
std::string StepOfAll(int number) {
  return "step " + std::to_string(number) + "/" + std::to_string(kUpdateStepCount);
}

constexpr TerminalSize kUsualSize{80, 24};

TerminalSize SizeNow(const std::function<TerminalSize()>& size) {
  TerminalSize now = size ? size() : kUsualSize;
  if (now.columns <= 0) now.columns = kUsualSize.columns;
  if (now.rows <= 0) now.rows = kUsualSize.rows;
  return now;
}

// The lines a terminal of this size shows: one row stays free for the cursor.
std::size_t RoomAt(const TerminalSize& size) {
  return static_cast<std::size_t>(std::max(size.rows - 1, 1));
}

// The rows a line of this length takes at this width: one, or more once the terminal
// has been made narrower than the line.
int RowsOf(std::size_t length, int columns) {
  const auto width = static_cast<std::size_t>(columns);
  return length <= width ? 1 : static_cast<int>((length + width - 1) / width);
}

}  // namespace

std::string FitToWidth(const std::string& line, std::size_t columns) {
  if (line.size() <= columns) return line;
  const std::string cut = "...";
  if (columns <= cut.size()) return line.substr(0, columns);
  return line.substr(0, columns - cut.size()) + cut;
}

LiveLines::LiveLines(std::ostream& terminal, std::function<TerminalSize()> size,
                     std::function<void(int rows)> eraseRowsAbove)
    : terminal_(terminal), size_(std::move(size)), eraseRowsAbove_(std::move(eraseRowsAbove)) {}

// Moves the cursor up to where the drawn lines start. With control sequences each row
// is erased whole where a line is written on it (ERASE LINE before the text: a terminal
// that rewrapped the old lines marked their rows as continued, and would join the new
// lines written over them at the next resize); "erase below" is not used at the top of
// the screen, where tmux moves the screen into the scrollback instead.
int LiveLines::MoveToStart(int columns) {
  int rows = 0;
  for (std::size_t length : drawn_) rows += RowsOf(length, columns);
  drawn_.clear();
  if (eraseRowsAbove_) {
    terminal_.flush();
    eraseRowsAbove_(rows);
    return 0;
  }
  terminal_ << '\r';
  if (rows > 0) terminal_ << "\x1b[" << rows << 'A';
  return rows;
}

void LiveLines::Draw(const std::vector<std::string>& lines) {
  const TerminalSize size = SizeNow(size_);
  // The last column stays free: a character there leaves the cursor at the margin,
  // where terminals differ about what the next character does.
  const auto width = static_cast<std::size_t>(std::max(size.columns - 1, 1));
  const std::size_t room = RoomAt(size);
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines.size() > room && shown.size() + 1 == room) {
      shown.push_back("... and " + std::to_string(lines.size() - i) + " more");
      break;
    }
    // Escaped: a device's answer may hold any byte, and each shown character is one cell.
    shown.push_back(PrintableLine(lines[i], std::string::npos));
  }
  const int oldRows = MoveToStart(size.columns);
  if (shown.empty()) return EraseRows(oldRows);
  for (const std::string& line : shown) {
    const std::string fitted = FitToWidth(line, width);
    terminal_ << (eraseRowsAbove_ ? "" : "\x1b[2K") << fitted << '\n';
    drawn_.push_back(fitted.size());
  }
  // What is left of the old rows below: the cursor is past the first row here.
  if (!eraseRowsAbove_ && oldRows > static_cast<int>(shown.size())) terminal_ << "\x1b[J";
  terminal_ << std::flush;
}

// Erases rows rows from the cursor down, one by one, and comes back.
void LiveLines::EraseRows(int rows) {
  for (int i = 0; i < rows; ++i) terminal_ << "\x1b[2K\n";
  if (rows > 0) terminal_ << "\x1b[" << rows << 'A';
  terminal_ << std::flush;
}

std::size_t LiveLines::Room() const { return RoomAt(SizeNow(size_)); }

void LiveLines::Clear() {
  if (drawn_.empty()) return;
  EraseRows(MoveToStart(SizeNow(size_).columns));
}

FlashDisplay::FlashDisplay(LiveLines lines, const std::vector<DeviceRun>& runs)
    : lines_(std::move(lines)), runs_(runs), many_(runs.size() > 1) {
  for (const DeviceRun& run : runs) {
    if (run.state == DeviceState::Ready) sending_.insert(run.target.name);
  }
}

void FlashDisplay::StepStarting(const DeviceRun& run, const UpdateStep& step) {
  current_[run.target.name] = step;
  if (started_.find(run.target.name) == started_.end()) started_[run.target.name] = Clock::now();
  Draw();
}

void FlashDisplay::DeviceFinished(const DeviceRun& run) {
  current_.erase(run.target.name);
  finished_.insert(run.target.name);
  if (!many_ || finished_.size() == sending_.size()) {
    lines_.Clear();
  } else {
    Draw();
  }
}

void FlashDisplay::Clear() { lines_.Clear(); }

double FlashDisplay::SecondsOf(const std::string& name) const {
  auto found = started_.find(name);
  if (found == started_.end()) return 0;
  return std::chrono::duration<double>(Clock::now() - found->second).count();
}

std::string FlashDisplay::StatusLine(const DeviceRun& run) const {
  auto step = current_.find(run.target.name);
  if (step != current_.end()) {
    return run.target.name + "  " + WhoItIs(run) + "  " + StepOfAll(step->second.number) + "  " +
           Seconds(SecondsOf(run.target.name));
  }
  // Its worker wrote its record before it said so, or it has none: safe to read.
  if (finished_.count(run.target.name) != 0 || sending_.count(run.target.name) == 0)
    return DeviceResultLine(run);
  return run.target.name + "  " + WhoItIs(run) + "  waiting";
}

// One device: its progress line; many: one line per device.
void FlashDisplay::Draw() {
  const Clock::time_point now = Clock::now();
  if (now - lastDraw_ < std::chrono::milliseconds(50) && !current_.empty()) return;
  lastDraw_ = now;
  if (!many_) {
    if (current_.empty()) return;
    const auto& [name, step] = *current_.begin();
    lines_.Draw({StepOfAll(step.number) + "  " + step.Name() + "  " + Seconds(SecondsOf(name))});
    return;
  }
  std::vector<std::string> lines;
  for (const DeviceRun& run : runs_) lines.push_back(StatusLine(run));
  lines_.Draw(lines);
}

}  // namespace cli
