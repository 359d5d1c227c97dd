// The progress lines of a flash on a terminal, drawn onto a model of a terminal's
// screen: they fit its width, a redraw replaces them whole, a resize between redraws
// leaves nothing behind, and what was on the screen before stays.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TerminalScreen.h"
#include "cli/FlashDisplay.h"

namespace {

using clitest::TerminalScreen;
using Lines = std::vector<std::string>;

// The screen and the display on it; the screen reads what the display wrote.
struct Terminal {
  Terminal(int columns, int rows)
      : screen(columns, rows), size{columns, rows}, live(out, [this] { return size; }) {
    screen.Write("output before\n");
  }
  void Resize(int columns) {
    screen.Resize(columns);
    size.columns = columns;
  }
  void Draw(const Lines& lines) {
    live.Draw(lines);
    Take();
  }
  void Clear() {
    live.Clear();
    Take();
  }
  void Take() {
    screen.Write(out.str());
    out.str("");
  }

  TerminalScreen screen;
  TerminalSize size;
  std::ostringstream out;
  cli::LiveLines live;
};

Lines With(const Lines& before, const Lines& lines) {
  Lines all = before;
  all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

const std::string k112 =
    "G:  SIMUL FLASH DEVICE 1.00  failed at step 12/35 (0xD1 bank 8): CHECK CONDITION, Illegal "
    "Request: Invalid f";
const std::string k47 = "E:  SIMUL FLASH DEVICE 1.00  step 16/35  0.30 s";

TEST(LiveLines, EachLineFitsTheWidthAndARedrawReplacesThemAll) {
  struct Frame {
    int columns;  // the terminal's width for this redraw (resized before it when it changes)
    Lines lines;
    Lines shown;  // the rows under "output before" after it
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;
  };
  const std::string cut79 = k112.substr(0, 76) + "...";
  const Case cases[] = {
      {"fewer lines than before",
       {{80, {"E:  one", "F:  two", "G:  three"}, {"E:  one", "F:  two", "G:  three"}},
        {80, {"E:  one"}, {"E:  one"}}}},
      {"a line wider than the terminal, redrawn",
       {{80, {k47, k112, k47}, {k47, cut79, k47}}, {80, {k47, k112, k47}, {k47, cut79, k47}}}},
      {"a line of exactly the width, and one less",
       {{20,
         {std::string(20, 'x'), std::string(19, 'y')},
         {std::string(16, 'x') + "...", std::string(19, 'y')}},
        {20, {"a"}, {"a"}}}},
      {"made narrower: the old lines took more rows",
       {{100, {k47, k112, k47}, {k47, k112.substr(0, 96) + "...", k47}},
        {40,
         {k47, k112, k47},
         {k47.substr(0, 36) + "...", k112.substr(0, 36) + "...", k47.substr(0, 36) + "..."}},
        {30, {"E:  done"}, {"E:  done"}}}},
      {"made wider",
       {{40, {k47, k47}, {k47.substr(0, 36) + "...", k47.substr(0, 36) + "..."}},
        {120, {k47, k112}, {k47, k112}}}},
      {"a device's bytes are shown escaped",
       {{80, {"E:  \x1b[2J\xff\x07 1.00"}, {"E:  \\x1B[2J\\xFF\\x07 1.00"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal(c.frames.front().columns, 24);
    for (const Frame& frame : c.frames) {
      if (frame.columns != terminal.size.columns) terminal.Resize(frame.columns);
      terminal.Draw(frame.lines);
      EXPECT_EQ(terminal.screen.History(), With({"output before"}, frame.shown));
      EXPECT_EQ(terminal.screen.Lines(),
                With({"output before"}, frame.shown));  // no row continues another
    }
    EXPECT_EQ(terminal.screen.Wraps(), 0);
    terminal.Clear();
    terminal.screen.Write("output after\n");
    EXPECT_EQ(terminal.screen.History(), (Lines{"output before", "output after"}));
    EXPECT_EQ(terminal.screen.UnknownControls(), 0);
  }
}

// The cursor cannot go up into the scrollback: lines that scrolled off the screen
// would stay there at each redraw. More lines than rows end in one that counts the rest.
TEST(LiveLines, MoreLinesThanTheScreenHasRowsEndInACount) {
  Terminal terminal(80, 10);
  Lines many;
  for (int i = 0; i < 30; ++i) many.push_back("device " + std::to_string(i));
  Lines shown(many.begin(), many.begin() + 8);
  shown.push_back("... and 22 more");
  for (int redraw = 0; redraw < 3; ++redraw) {
    terminal.Draw(many);
    EXPECT_EQ(terminal.screen.History(), With({"output before"}, shown));
  }
  terminal.Clear();
  EXPECT_EQ(terminal.screen.History(), Lines{"output before"});
}

// A Windows console is moved by its own calls: the stream then gets no control
// sequence, and the calls get the rows the lines take at the width now.
TEST(LiveLines, APlatformEraserGetsTheRowsDrawn) {
  std::ostringstream out;
  TerminalSize size{80, 24};
  std::vector<int> erased;
  cli::LiveLines live(
      out, [&size] { return size; }, [&erased](int rows) { erased.push_back(rows); });
  live.Draw({k47, k112, "a"});
  size.columns = 40;
  live.Draw({"x"});
  live.Clear();
  live.Clear();  // nothing drawn: nothing to erase
  EXPECT_EQ(erased, (std::vector<int>{0, 2 + 2 + 1, 1}));
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos) << out.str();
}

TEST(LiveLines, FitToWidthCutsWithAMark) {
  EXPECT_EQ(cli::FitToWidth("abcdef", 6), "abcdef");
  EXPECT_EQ(cli::FitToWidth("abcdefg", 6), "abc...");
  EXPECT_EQ(cli::FitToWidth("abcdefg", 2), "ab");
}

}  // namespace
