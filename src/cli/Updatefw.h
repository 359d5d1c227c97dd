// updatefw, the command-line tool: the whole program behind its main(), so that tests
// run it in-process with streams of their own.
#pragma once

#include <functional>
#include <istream>
#include <ostream>

// A terminal's size in character cells; 0 where it is not known.
struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

struct CliStreams {
  std::ostream& out;  // results: text or JSON Lines
  std::ostream& err;  // errors, notes and usage hints
  bool stdinIsTerminal = false;
  bool stderrIsTerminal = false;
  std::istream* in = nullptr;  // the operator's answers (flash asks before it sends)
  // The size of the terminal on the err stream, asked again at each redraw of the
  // progress lines so that a resize takes effect at once; unset: 80 x 24.
  std::function<TerminalSize()> errTerminalSize = nullptr;
  // Moves that terminal's cursor to the start of the row rows rows up and erases from
  // there to the end; unset: by control sequences on the err stream.
  std::function<void(int rows)> errEraseRowsAbove = nullptr;
};

// Parses the command line (argv[0] is the program), runs the command and returns the
// exit code (cli::ExitCode). Nothing it raises leaves it.
int RunUpdatefw(int argc, const char* const* argv, CliStreams& io);
