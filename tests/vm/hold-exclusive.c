/*
 * Holds a block device open exclusively (O_EXCL), as a partitioning tool or a second
 * updater would, for the tests on a real kernel (scripts/vm-test.sh). busybox has no
 * program that opens a node this way (a shell's redirection does not use O_EXCL).
 *
 *   hold-exclusive NODE
 *
 * Prints "held NODE" once the node is open, then waits until it is ended (SIGTERM);
 * exits 1 when the node cannot be opened exclusively.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: hold-exclusive NODE\n");
    return 1;
  }
  int fd = open(argv[1], O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "hold-exclusive: %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  printf("held %s\n", argv[1]);
  fflush(stdout);
  for (;;) pause();
}
