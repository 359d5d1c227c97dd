// updatefw: the command-line tool's entry point.
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#define UPDATEFW_ISATTY _isatty
#else
#include <unistd.h>
#define UPDATEFW_ISATTY isatty
#endif

#include "cli/Terminal.h"
#include "cli/Updatefw.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  CliStreams io{std::cout,
                std::cerr,
                UPDATEFW_ISATTY(0) != 0,
                cli::StandardErrorTakesCursorControls(),
                &std::cin,
                cli::StandardErrorTerminalSize,
                cli::StandardErrorRowEraser()};
  const int code = RunUpdatefw(argc, argv, io);
  std::cout.flush();
  return code;
}
