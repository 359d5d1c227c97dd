// updatefw, the command-line tool: the whole program behind its main(), so that tests
// run it in-process with streams of their own.
#pragma once

#include <istream>
#include <ostream>

struct CliStreams {
  std::ostream& out;  // results: text or JSON Lines
  std::ostream& err;  // errors, notes and usage hints
  bool stdinIsTerminal = false;
  bool stderrIsTerminal = false;
  std::istream* in = nullptr;  // the operator's answers (flash asks before it sends)
};

// Parses the command line (argv[0] is the program), runs the command and returns the
// exit code (cli::ExitCode). Nothing it raises leaves it.
int RunUpdatefw(int argc, const char* const* argv, CliStreams& io);
