// A small model of a terminal's screen, for what the progress display writes: text
// with automatic wrapping at the right margin (the cursor stays at the margin until
// the next character, as xterm does), CR, LF (as CR LF, as a pty's output turns it),
// cursor up (CSI n A, CSI n F), erase (CSI K, CSI J), a scrollback, and a resize that
// rewraps the lines as tmux does: rows continued by a wrap are joined and split at the
// new width; writing over a row does not end its continuation, erasing it does; and
// erasing the whole screen from its top moves it into the scrollback, as tmux does.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace clitest {

class TerminalScreen {
 public:
  TerminalScreen(int columns, int rows) : columns_(columns), rows_(rows) { lines_.push_back({}); }

  void Write(const std::string& bytes) {
    for (char c : bytes) Put(c);
  }

  // Every row from the top of the scrollback to the last row written, trailing spaces
  // trimmed.
  std::vector<std::string> History() const {
    std::vector<std::string> rows;
    for (const Row& row : lines_) {
      std::string text = row.text;
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  // The logical lines: rows continued by a wrap joined.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::string line;
    for (const Row& row : lines_) {
      line += row.wrapped ? Padded(row.text) : row.text;
      if (!row.wrapped) {
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
        line.clear();
      }
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  // How often a character went past the right margin onto the next row.
  int Wraps() const { return wraps_; }
  // Characters written after the last control sequence.
  std::size_t WrittenSinceLastControl() const { return sinceControl_; }
  int WrapsSinceLastControl() const { return wrapsSinceControl_; }

  void Resize(int columns) {
    std::vector<Row> rows;
    std::size_t cursorRow = 0, cursorColumn = 0;
    std::string line;
    std::size_t lineCursor = std::string::npos;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i == row_) lineCursor = line.size() + column_;
      line += lines_[i].wrapped ? Padded(lines_[i].text) : lines_[i].text;
      if (lines_[i].wrapped && i + 1 < lines_.size()) continue;
      const std::size_t first = rows.size();
      const auto width = static_cast<std::size_t>(columns);
      for (std::size_t at = 0; at == 0 || at < line.size(); at += width) {
        rows.push_back({line.substr(at, width), at + width < line.size()});
      }
      if (lineCursor != std::string::npos) {
        cursorRow = first + lineCursor / width;
        cursorColumn = lineCursor % width;
        while (rows.size() <= cursorRow) rows.push_back({});
        lineCursor = std::string::npos;
      }
      line.clear();
    }
    rows.resize(std::max(rows.size(), cursorRow + 1));
    // Nothing below the cursor survives but text.
    while (rows.size() > cursorRow + 1 &&
           rows.back().text.find_first_not_of(' ') == std::string::npos)
      rows.pop_back();
    lines_ = rows;
    row_ = cursorRow;
    column_ = cursorColumn;
    columns_ = columns;
    pendingWrap_ = false;
    top_ = lines_.size() > static_cast<std::size_t>(rows_)
               ? lines_.size() - static_cast<std::size_t>(rows_)
               : 0;
    top_ = std::min(top_, row_);
  }

 private:
  struct Row {
    std::string text;
    bool wrapped = false;  // continued on the next row
  };

  std::string Padded(const std::string& text) const {
    return text +
           std::string(
               static_cast<std::size_t>(columns_) > text.size() ? columns_ - text.size() : 0, ' ');
  }

  void LineFeed() {
    ++row_;
    if (row_ == lines_.size()) lines_.push_back({});
    if (row_ >= top_ + static_cast<std::size_t>(rows_)) ++top_;
  }

  void Put(char c) {
    if (!escape_.empty()) return Escape(c);
    if (c == '\x1b') {
      escape_ = "\x1b";
      return;
    }
    if (c == '\r') {
      column_ = 0;
      pendingWrap_ = false;
      return;
    }
    if (c == '\n') {
      LineFeed();
      column_ = 0;
      pendingWrap_ = false;
      return;
    }
    ++sinceControl_;
    if (pendingWrap_) {
      lines_[row_].wrapped = true;
      LineFeed();
      column_ = 0;
      pendingWrap_ = false;
      ++wraps_;
      ++wrapsSinceControl_;
    }
    std::string& text = lines_[row_].text;
    if (text.size() <= column_) text.resize(column_ + 1, ' ');
    text[column_] = c;
    if (column_ + 1 == static_cast<std::size_t>(columns_)) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
  }

  void Escape(char c) {
    escape_ += c;
    if (escape_.size() == 2) {
      if (c != '[') escape_.clear();  // not a CSI: ignored
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == ';') return;
    const std::string parameter = escape_.substr(2, escape_.size() - 3);
    escape_.clear();
    sinceControl_ = 0;
    wrapsSinceControl_ = 0;
    const std::size_t n = parameter.empty() ? 1 : std::max(1, std::stoi(parameter));
    pendingWrap_ = false;
    switch (c) {
      case 'F': column_ = 0; [[fallthrough]];
      case 'A': row_ = row_ >= top_ + n ? row_ - n : top_; break;
      case 'K':
        if (parameter == "2") {
          lines_[row_] = {};
        } else {
          // From the first column the row is emptied; from another it stays continued.
          lines_[row_].text.resize(std::min(lines_[row_].text.size(), column_));
          if (column_ == 0) lines_[row_].wrapped = false;
        }
        break;
      case 'J':
        if (row_ == top_ && column_ == 0) {
          // The whole screen: into the scrollback, as tmux does (scroll-on-clear).
          const std::size_t screenRows = lines_.size() - top_;
          for (std::size_t i = 0; i < screenRows; ++i) lines_.push_back({});
          top_ += screenRows;
          row_ = top_;
          break;
        }
        lines_[row_].text.resize(std::min(lines_[row_].text.size(), column_));
        if (column_ == 0) lines_[row_].wrapped = false;
        for (std::size_t i = row_ + 1; i < lines_.size(); ++i) lines_[i] = {};
        break;
      default: ++unknown_;
    }
  }

  int columns_;
  int rows_;
  std::vector<Row> lines_;
  std::size_t top_ = 0;  // the first row on the screen; the rows above are the scrollback
  std::size_t row_ = 0;
  std::size_t column_ = 0;
  bool pendingWrap_ = false;
  std::string escape_;
  int wraps_ = 0;
  int wrapsSinceControl_ = 0;
  std::size_t sinceControl_ = 0;
  int unknown_ = 0;

 public:
  // Control sequences the model does not know: the display must use only these.
  int UnknownControls() const { return unknown_; }
};

}  // namespace clitest
