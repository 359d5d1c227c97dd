// The "linux-sg" kernel table: device nodes opened as file descriptors, each
// pass-through block sent as one SG_IO request. It is the Linux build's real machine:
// every Linux process starts on it (DefaultKernel).

#include "platform/linux/SgKernel.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/WinApi.h"
#include "platform/kernel/NoDeviceTree.h"
#include "platform/linux/SgFailure.h"

namespace linuxsg {

namespace {

using platform::CallFailure;

// GetLastError keeps the last failure per thread; so does this table.
thread_local CallFailure lastFailure;

int RealSgIo(int fd, sg_io_hdr_t* header) { return ioctl(fd, SG_IO, header); }
int RealOpen(const char* path, int flags) { return open(path, flags); }

SgIoFunction sgIo = RealSgIo;
OpenFunction openNode = RealOpen;

constexpr int kOpenFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
constexpr int kFirstNonStandardFd = 3;
constexpr std::size_t kMaxCdbLength = sizeof(SCSI_PASS_THROUGH_DIRECT{}.Cdb);
constexpr int kIdOk = 1;

void NoteErrno(int error) { lastFailure = FailureOfErrno(error); }

// The sg driver answers a signal that arrives while an SG_IO request waits with
// ERESTARTSYS, and the restarted request sends the same command to the device a second
// time (the first one is orphaned, its answer dropped): an interrupted update would
// repeat its command in flight. So no signal is taken by this thread while a request is
// out: one that arrives goes to another thread, or waits here until the answer is in.
int SgIoWithoutSignals(int fd, sg_io_hdr_t* header) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  const int result = sgIo(fd, header);
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return result;
}

BOOL FailWithErrno(int error) {
  NoteErrno(error);
  return FALSE;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

// The descriptor a handle carries, or -1 for INVALID_HANDLE_VALUE and values that
// cannot be one.
int FdOf(HANDLE handle) {
  const intptr_t value = reinterpret_cast<intptr_t>(handle);
  return value >= 0 && value <= INT32_MAX ? static_cast<int>(value) : -1;
}

DWORD SgGetLogicalDrives() { return 0; }

UINT SgGetDriveTypeA(LPCSTR) { return DRIVE_NO_ROOT_DIR; }

HANDLE SgCreateFileA(LPCSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  if (fileName == nullptr) {
    NoteErrno(EFAULT);
    return INVALID_HANDLE_VALUE;
  }
  int fd = openNode(fileName, kOpenFlags);
  if (fd < 0) {
    NoteErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  // With stdin, stdout or stderr closed the node could get one of their numbers, and
  // the next message printed would be written to the device. Move it above them.
  if (fd < kFirstNonStandardFd) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstNonStandardFd);
    const int error = errno;
    close(fd);
    if (moved < 0) {
      NoteErrno(error);
      return INVALID_HANDLE_VALUE;
    }
    fd = moved;
  }
  return HandleOf(fd);
}

BOOL SgCloseHandle(HANDLE object) {
  const int fd = FdOf(object);
  if (fd < 0) return FailWithErrno(EBADF);
  if (close(fd) != 0) return FailWithErrno(errno);
  return TRUE;
}

// The data phase of a block as SG_IO names it: a write with its buffer, a read with
// a length, none for a length of 0. DataIn 2 ("unspecified") with data has no form
// this table would guess for a device it flashes: refused, as are other values.
bool DirectionOf(const SCSI_PASS_THROUGH_DIRECT& sptd, int* direction) {
  if (sptd.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED) return false;
  if (sptd.DataTransferLength == 0) {
    *direction = SG_DXFER_NONE;
    return true;
  }
  if (sptd.DataBuffer == nullptr) return false;
  if (sptd.DataIn == SCSI_IOCTL_DATA_OUT) {
    *direction = SG_DXFER_TO_DEV;
    return true;
  }
  if (sptd.DataIn == SCSI_IOCTL_DATA_IN) {
    *direction = SG_DXFER_FROM_DEV;
    return true;
  }
  return false;
}

BOOL SgDeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                       LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                       LPOVERLAPPED overlapped) {
  const int fd = FdOf(device);
  if (fd < 0) return FailWithErrno(EBADF);
  if (ioControlCode != IOCTL_SCSI_PASS_THROUGH_DIRECT) return FailWithErrno(ENOTTY);
  const DWORD structSize = sizeof(SCSI_PASS_THROUGH_DIRECT);
  if (inBuffer == nullptr || inBufferSize < structSize || outBuffer == nullptr ||
      outBufferSize < structSize || bytesReturned == nullptr || overlapped != nullptr)
    return FailWithErrno(EINVAL);

  SCSI_PASS_THROUGH_DIRECT sptd;
  std::memcpy(&sptd, inBuffer, sizeof sptd);
  int direction = SG_DXFER_NONE;
  if (sptd.Length != structSize || sptd.CdbLength == 0 || sptd.CdbLength > kMaxCdbLength ||
      !DirectionOf(sptd, &direction))
    return FailWithErrno(EINVAL);

  unsigned char sense[kSenseBufferLength] = {};
  sg_io_hdr_t header;
  std::memset(&header, 0, sizeof header);
  header.interface_id = 'S';
  header.dxfer_direction = direction;
  header.cmd_len = sptd.CdbLength;
  header.mx_sb_len = static_cast<unsigned char>(sizeof sense);
  header.dxfer_len = direction == SG_DXFER_NONE ? 0 : sptd.DataTransferLength;
  header.dxferp = direction == SG_DXFER_NONE ? nullptr : sptd.DataBuffer;
  header.cmdp = sptd.Cdb;
  header.sbp = sense;
  // Seconds in the block, milliseconds for SG_IO: 4000 s is 4,000,000 ms. The 32-bit
  // field holds some 49 days; a longer time-out is cut to that, not wrapped around.
  const uint64_t timeoutMs = uint64_t{sptd.TimeOutValue} * kMillisecondsPerSecond;
  header.timeout = timeoutMs > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(timeoutMs);
  header.flags = 0;

  if (SgIoWithoutSignals(fd, &header) != 0) {
    const int error = errno;
    *bytesReturned = 0;
    return FailWithErrno(error);
  }

  // As Windows does with a buffered request: the structure comes back in the output
  // buffer with the status, the count a read moved, and the sense data at its offset.
  uint8_t* out = static_cast<uint8_t*>(outBuffer);
  SCSI_PASS_THROUGH_DIRECT reply = sptd;
  reply.ScsiStatus = header.status;
  if (direction == SG_DXFER_FROM_DEV && header.resid >= 0 &&
      static_cast<unsigned>(header.resid) <= header.dxfer_len)
    reply.DataTransferLength = header.dxfer_len - static_cast<unsigned>(header.resid);
  std::memcpy(out, &reply, sizeof reply);
  DWORD returned = structSize;
  // An offset inside the structure names no sense area (a caller without one).
  if (sptd.SenseInfoOffset >= structSize && sptd.SenseInfoOffset < outBufferSize) {
    const DWORD room = outBufferSize - sptd.SenseInfoOffset;
    const DWORD copied = room < sizeof sense ? room : DWORD{sizeof sense};
    std::memcpy(out + sptd.SenseInfoOffset, sense, copied);
    if (header.sb_len_wr > 0) {
      const DWORD written = header.sb_len_wr < copied ? header.sb_len_wr : copied;
      returned = sptd.SenseInfoOffset + written;
    }
  }
  *bytesReturned = returned;

  if (IsAdapterError(header.host_status, header.driver_status)) {
    lastFailure = FailureOfAdapter(header.host_status, header.driver_status);
    return FALSE;
  }
  return TRUE;
}

int SgMessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  return kIdOk;
}

CallFailure SgLastFailure() { return lastFailure; }

// Linux devices are found in sysfs: the device tree's calls find nothing here.
const platform::Kernel kSgKernel = {
    "linux-sg",    SgGetLogicalDrives, SgGetDriveTypeA, SgCreateFileA,
    SgCloseHandle, SgDeviceIoControl,  SgMessageBoxA,
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments)
#define UPDATEFW_DEVICE_TREE_CALL(result, Name, member, parameters, arguments) \
  platform::no_device_tree::Name,
#include "platform/KernelCalls.def"
    SgLastFailure,
};

}  // namespace

const platform::Kernel& SgKernel() { return kSgKernel; }

void SetIoctlForTesting(SgIoFunction function) { sgIo = function != nullptr ? function : RealSgIo; }

void SetOpenForTesting(OpenFunction function) {
  openNode = function != nullptr ? function : RealOpen;
}

}  // namespace linuxsg

namespace platform {

const Kernel& DefaultKernel() { return linuxsg::SgKernel(); }

}  // namespace platform
