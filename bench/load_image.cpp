// Loads one Intel HEX file as the updater does, and exits: for timing the whole
// process (scripts/compare-objcopy.sh).
//   load_image FILE
// Exit status: 0 loaded, 1 a line was rejected, 2 an error was raised, 3 usage.
#include <cstdio>

#include "firmware/uCmd.h"
#include "platform/vcl/SysUtils.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 3;
  }
  try {
    return FetchFwCode(argv[1], ProgressStub, 0) == 1 ? 0 : 1;
  } catch (const Exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
}
