/*
 * A SCSI disk that accepts the vendor download commands, for the tests on a real kernel
 * (scripts/vm-test.sh). It is the userspace half of a TCMU device (the kernel's SCSI
 * target, target_core_user): the kernel puts each command the device receives in a ring
 * shared through a UIO node, and this program answers it. The kernel's loopback fabric
 * (tcm_loop) makes the device an ordinary SCSI disk of the same machine, with sd and sg
 * nodes, so updatefw reaches it through the real SG_IO path.
 *
 *   tcmu-handler UIO-NAME VENDOR PRODUCT REVISION TYPE RECORD FAULT DELAY REVISED RESTART
 *
 * UIO-NAME: a text in /sys/class/uio/uioN/name (the device's dev_config) that picks the
 * ring. TYPE: the peripheral type it answers INQUIRY with (0 a disk, 5 a CD/DVD drive);
 * the removable bit is always set. RECORD: every command is appended as one line,
 *   CDB-HEX LENGTH CRC32 STATUS
 * with the CRC-32 of the data sent to the device (- when none). FAULT: a file read when
 * an update starts (at each 0xDF): "K KEY ASC ASCQ" (hex for the sense) makes the K-th
 * vendor command of that update fail with CHECK CONDITION and that sense; absent or
 * empty, every command is accepted. DELAY: a file read at each 0xDF as well: a number of
 * milliseconds each vendor command of that update takes before it is answered (and
 * recorded), so that another program can act while an update is under way; absent, none.
 * REVISED: a file read at each INQUIRY: when it holds a revision, the device answers with
 * that one (it runs its new firmware), else with REVISION. RESTART: a shell script looked
 * for at each 0xDF: when it is there, the device restarts after the update, as a real one
 * does: once the 35th vendor command of the update (the last) has been accepted and
 * answered, the script is started on its own (tests/vm/vmh tcmu-cycle: the device leaves
 * the bus, and comes back with another revision or never).
 *
 * One limit of the target core: for an opcode of group 6 or 7 (0xC0-0xFF) it takes the
 * CDB to be 10 bytes long and passes only those to the handler, so bytes 10-15 of our
 * 16-byte CDBs (which are zero) are never seen here. The record holds what arrived.
 */
#include <linux/target_core_user.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

static const char *vendor, *product, *revision, *record_path, *fault_path, *delay_path, *revised_path,
    *restart_path;
static int peripheral_type;
static int record_fd = -1;
static int step;       /* vendor commands since the last 0xDF */
static int fault_step; /* 0: none */
static unsigned fault_key, fault_asc, fault_ascq;
static long delay_ms; /* each vendor command's, in this update */
static int restarts;  /* this update ends with a restart (RESTART is there) */
static int restart_due; /* the last command was answered: start RESTART */

enum { kLastStep = 35 };

/* The CRC-32 (IEEE 802.3, as zlib) of a command's data. */
static uint32_t crc32_of(const struct tcmu_cmd_entry *entry, const char *base) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < entry->req.iov_cnt; ++i) {
    const unsigned char *p = (const unsigned char *)base + (size_t)entry->req.iov[i].iov_base;
    for (size_t n = 0; n < entry->req.iov[i].iov_len; ++n) {
      crc ^= p[n];
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
    }
  }
  return ~crc;
}

/* The CDB's length by its group, as the target core counts it. */
static int cdb_length(unsigned char opcode) {
  static const int by_group[8] = {6, 10, 10, 12, 16, 12, 10, 10};
  return by_group[opcode >> 5];
}

static void read_fault(void) {
  fault_step = 0;
  FILE *file = fopen(fault_path, "r");
  if (!file) return;
  if (fscanf(file, "%d %x %x %x", &fault_step, &fault_key, &fault_asc, &fault_ascq) != 4) fault_step = 0;
  fclose(file);
}

static void read_delay(void) {
  delay_ms = 0;
  FILE *file = fopen(delay_path, "r");
  if (!file) return;
  if (fscanf(file, "%ld", &delay_ms) != 1 || delay_ms < 0) delay_ms = 0;
  fclose(file);
}

/* The revision INQUIRY answers with: REVISED's, else the one given. */
static void read_revision(char *into, size_t size) {
  snprintf(into, size, "%s", revision);
  FILE *file = fopen(revised_path, "r");
  if (!file) return;
  char text[16];
  if (fscanf(file, "%15s", text) == 1) snprintf(into, size, "%s", text);
  fclose(file);
}

/* Starts RESTART on its own, not waited for (SIGCHLD is ignored: no zombie). */
static void start_restart(void) {
  pid_t child = fork();
  if (child != 0) {
    if (child < 0) perror("tcmu-handler: fork");
    return;
  }
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) dup2(null, 0);
  execl("/bin/sh", "sh", restart_path, (char *)NULL);
  perror("tcmu-handler: sh");
  _exit(127);
}

/* Copies answer into the command's data buffer, the rest zero; returns the bytes given. */
static uint32_t give(struct tcmu_cmd_entry *entry, char *base, const void *answer, size_t length) {
  const unsigned char *from = answer;
  uint32_t given = 0;
  for (uint32_t i = 0; i < entry->req.iov_cnt; ++i) {
    char *to = base + (size_t)entry->req.iov[i].iov_base;
    size_t room = entry->req.iov[i].iov_len, take = length - given < room ? length - given : room;
    memcpy(to, from + given, take);
    memset(to + take, 0, room - take);
    given += (uint32_t)take;
  }
  return given;
}

/* The answer to one command. The entry's response overlays its request (a union):
 * it is written only when the request has been read. */
struct reply {
  unsigned char status;
  unsigned char sense[18];
};

static void check_condition(struct reply *reply, unsigned key, unsigned asc, unsigned ascq) {
  memset(reply->sense, 0, sizeof reply->sense);
  reply->sense[0] = 0x70;
  reply->sense[2] = (unsigned char)key;
  reply->sense[7] = 10;
  reply->sense[12] = (unsigned char)asc;
  reply->sense[13] = (unsigned char)ascq;
  reply->status = 0x02;
}

static void put_be32(unsigned char *p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16), p[2] = (unsigned char)(v >> 8), p[3] = (unsigned char)v;
}

enum { kBlocks = 2048, kBlockSize = 512 }; /* 1 MiB */

static void answer(struct tcmu_cmd_entry *entry, char *base, const unsigned char *cdb, uint32_t *read_len,
                   struct reply *reply) {
  unsigned char data[64];
  memset(data, 0, sizeof data);
  reply->status = 0;
  switch (cdb[0]) {
    case 0x12: /* INQUIRY */
      if (cdb[1] & 1) {
        if (cdb[2] != 0) { check_condition(reply, 0x05, 0x24, 0x00); return; }
        data[0] = (unsigned char)peripheral_type; /* supported pages: only this one */
        data[3] = 1;
        *read_len = give(entry, base, data, 5);
        return;
      }
      data[0] = (unsigned char)peripheral_type;
      data[1] = 0x80; /* removable medium */
      data[2] = 0x05;
      data[3] = 0x02;
      data[4] = 31;
      memset(data + 8, ' ', 28);
      memcpy(data + 8, vendor, strnlen(vendor, 8));
      memcpy(data + 16, product, strnlen(product, 16));
      char now[16];
      read_revision(now, sizeof now);
      memcpy(data + 32, now, strnlen(now, 4));
      *read_len = give(entry, base, data, 36);
      return;
    case 0x25: /* READ CAPACITY(10) */
      put_be32(data, kBlocks - 1);
      put_be32(data + 4, kBlockSize);
      *read_len = give(entry, base, data, 8);
      return;
    case 0x9E: /* READ CAPACITY(16) */
      if ((cdb[1] & 0x1F) != 0x10) break;
      put_be32(data + 4, kBlocks - 1);
      put_be32(data + 8, kBlockSize);
      *read_len = give(entry, base, data, 32);
      return;
    case 0x1A: /* MODE SENSE(6): a header, no pages */
      data[0] = 3;
      *read_len = give(entry, base, data, 4);
      return;
    case 0x5A: /* MODE SENSE(10) */
      data[1] = 6;
      *read_len = give(entry, base, data, 8);
      return;
    case 0x03: /* REQUEST SENSE: nothing to report */
      data[0] = 0x70;
      data[7] = 10;
      *read_len = give(entry, base, data, 18);
      return;
    case 0x08: case 0x28: case 0x88: /* READ: zeros */
      *read_len = give(entry, base, data, 0);
      return;
    case 0x00: case 0x0A: case 0x2A: case 0x8A: case 0x1B: case 0x1E: case 0x35: case 0x91:
      return; /* TEST UNIT READY, WRITE, START STOP UNIT, PREVENT ALLOW, SYNCHRONIZE CACHE */
    default:
      if (cdb[0] >= 0xD0 && cdb[0] <= 0xDF) {
        if (cdb[0] == 0xDF) {
          step = 0;
          read_fault();
          read_delay();
          restarts = access(restart_path, R_OK) == 0;
        }
        if (delay_ms > 0) {
          struct timespec pause = {delay_ms / 1000, (delay_ms % 1000) * 1000000L};
          while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
          }
        }
        ++step;
        if (step == fault_step)
          check_condition(reply, fault_key, fault_asc, fault_ascq);
        else if (step == kLastStep && restarts)
          restart_due = 1;
        return;
      }
      break;
  }
  check_condition(reply, 0x05, 0x20, 0x00); /* invalid command operation code */
}

static void handle(struct tcmu_mailbox *mailbox, struct tcmu_cmd_entry *entry) {
  char *base = (char *)mailbox;
  const unsigned char *cdb = (const unsigned char *)base + entry->req.cdb_off;
  uint32_t length = 0;
  for (uint32_t i = 0; i < entry->req.iov_cnt; ++i) length += (uint32_t)entry->req.iov[i].iov_len;
  /* The data sent, before an answer overwrites the buffer. */
  char crc[16] = "-";
  if (cdb[0] >= 0xC0 && length > 0)
    snprintf(crc, sizeof crc, "%08x", crc32_of(entry, base));
  char line[128];
  int at = 0;
  for (int i = 0; i < cdb_length(cdb[0]); ++i) at += snprintf(line + at, sizeof line - (size_t)at, "%02x", cdb[i]);
  uint32_t read_len = 0;
  struct reply reply;
  answer(entry, base, cdb, &read_len, &reply);
  memset(&entry->rsp, 0, sizeof entry->rsp);
  entry->rsp.scsi_status = reply.status;
  if (reply.status != 0) memcpy(entry->rsp.sense_buffer, reply.sense, sizeof reply.sense);
  if (read_len > 0 && (mailbox->flags & TCMU_MAILBOX_FLAG_CAP_READ_LEN)) {
    entry->hdr.uflags |= TCMU_UFLAG_READ_LEN;
    entry->rsp.read_len = read_len;
  }
  at += snprintf(line + at, sizeof line - (size_t)at, " %u %s %s\n", length, crc,
                 reply.status == 0 ? "good" : "check");
  if (write(record_fd, line, (size_t)at) != at) perror("tcmu-handler: record");
}

static int open_ring(const char *wanted, size_t *size) {
  DIR *dir = opendir("/sys/class/uio");
  struct dirent *item;
  char path[320], text[256];
  while (dir && (item = readdir(dir))) {
    if (strncmp(item->d_name, "uio", 3) != 0) continue;
    snprintf(path, sizeof path, "/sys/class/uio/%s/name", item->d_name);
    FILE *file = fopen(path, "r");
    if (!file) continue;
    int named = fgets(text, sizeof text, file) && strstr(text, wanted);
    fclose(file);
    if (!named) continue;
    snprintf(path, sizeof path, "/sys/class/uio/%s/maps/map0/size", item->d_name);
    file = fopen(path, "r");
    unsigned long long bytes = 0;
    if (!file || fscanf(file, "%llx", &bytes) != 1) return -1;
    fclose(file);
    *size = (size_t)bytes;
    snprintf(path, sizeof path, "/dev/%s", item->d_name);
    closedir(dir);
    return open(path, O_RDWR);
  }
  if (dir) closedir(dir);
  return -1;
}

int main(int argc, char **argv) {
  if (argc != 11) {
    fprintf(stderr, "usage: tcmu-handler UIO-NAME VENDOR PRODUCT REVISION TYPE RECORD FAULT DELAY REVISED RESTART\n");
    return 1;
  }
  vendor = argv[2], product = argv[3], revision = argv[4], peripheral_type = atoi(argv[5]);
  record_path = argv[6], fault_path = argv[7], delay_path = argv[8];
  revised_path = argv[9], restart_path = argv[10];
  signal(SIGCHLD, SIG_IGN);
  record_fd = open(record_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  size_t size = 0;
  int fd = open_ring(argv[1], &size);
  if (fd < 0 || record_fd < 0) {
    fprintf(stderr, "tcmu-handler: no UIO device named %s, or no record %s\n", argv[1], record_path);
    return 1;
  }
  struct tcmu_mailbox *mailbox = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mailbox == MAP_FAILED) {
    perror("tcmu-handler: mmap");
    return 1;
  }
  for (;;) {
    int handled = 0;
    __sync_synchronize();
    while (mailbox->cmd_tail != mailbox->cmd_head) {
      struct tcmu_cmd_entry *entry =
          (struct tcmu_cmd_entry *)((char *)mailbox + mailbox->cmdr_off + mailbox->cmd_tail);
      if (tcmu_hdr_get_op(entry->hdr.len_op) == TCMU_OP_CMD) handle(mailbox, entry);
      __sync_synchronize();
      mailbox->cmd_tail = (mailbox->cmd_tail + tcmu_hdr_get_len(entry->hdr.len_op)) % mailbox->cmdr_size;
      handled = 1;
      __sync_synchronize();
    }
    uint32_t count = 0;
    if (handled && write(fd, &count, sizeof count) != sizeof count) perror("tcmu-handler: completion");
    if (restart_due) {
      restart_due = 0;
      start_restart();
    }
    if (read(fd, &count, sizeof count) != sizeof count && errno != EINTR) {
      perror("tcmu-handler: wait");
      return 1;
    }
  }
}
