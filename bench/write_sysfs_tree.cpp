// Writes a sysfs tree of USB sticks into a folder, as the discovery tests build it,
// for timing `updatefw list --sysfs-root DIR` as a whole process (scripts/bench-flash.sh).
//   write_sysfs_tree DIR [COUNT]      (COUNT sticks, sg0 to sg<COUNT-1>; default 16)
// Exit status: 0 written, 1 a file could not be written, 2 usage.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "SysfsTree.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [COUNT]\n", argv[0]);
    return 2;
  }
  const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 16;
  if (count < 1 || count > 1000) {
    std::fprintf(stderr, "%s: COUNT is 1 to 1000\n", argv[0]);
    return 2;
  }
  try {
    sysfstree::WriteSysfsTree(argv[1], sysfstree::UsbSticks(static_cast<int>(count)));
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
