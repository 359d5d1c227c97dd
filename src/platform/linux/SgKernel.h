// The Linux kernel table "linux-sg": real SCSI devices through the SCSI generic
// driver's SG_IO request.
//
// createFileA opens a device node (/dev/sgN, or its block node /dev/sdX) for reading
// and writing; the HANDLE carries the file descriptor. deviceIoControl takes the
// IOCTL_SCSI_PASS_THROUGH_DIRECT block that the transport builds and issues it as one
// SG_IO request, so the transport and the vendor commands above it run unchanged.
// It is the Linux build's real machine, platform::DefaultKernel(): a process starts on
// it; one that switched to another (updatefw --simulate in tests) comes back with
// platform::UseKernel(linuxsg::SgKernel()). It is part of the kernel library.
#pragma once

#include <scsi/sg.h>

#include "platform/Kernel.h"

namespace linuxsg {

// The table. Its calls, with the Windows conventions:
//   createFileA: opens fileName with O_RDWR | O_NONBLOCK | O_CLOEXEC (the other
//     arguments are not used); INVALID_HANDLE_VALUE when open fails.
//   closeHandle: closes the descriptor; FALSE when close fails.
//   deviceIoControl: IOCTL_SCSI_PASS_THROUGH_DIRECT only. TRUE when SG_IO returned 0
//     with no host error and no driver error (DRIVER_SENSE alone is none): ScsiStatus,
//     the sense area (the 32 bytes of the request's sense buffer, at SenseInfoOffset
//     when that lies after the structure, as far as the output buffer reaches), a
//     read's DataTransferLength and the byte count are then set. FALSE otherwise: the request was
//     refused (errno) or came back with one of those errors. A block SG_IO cannot carry (another
//     control code, short buffers, Length or CdbLength wrong, a data length without a buffer, data
//     with DataIn 2 "unspecified", an overlapped request) is refused with EINVAL or
//     ENOTTY and never sent.
//   getLogicalDrives: 0 (no drive letters); getDriveTypeA: DRIVE_NO_ROOT_DIR;
//   messageBoxA: writes "caption: text" and a line end to stderr, returns 1 (IDOK).
//   lastFailure: the last failure on the calling thread: errno, its name ("EACCES")
//     and strerror text; or, for a request that came back with a host or driver
//     error, code 0, the status names in adapterStatus ("DID_TIME_OUT",
//     "DID_ERROR, DRIVER_SENSE") and their meaning in text.
const platform::Kernel& SgKernel();

// The SG_IO request of a request block, as the kernel gets it: the time-out in
// milliseconds, the 16-byte CDB, sense into a 32-byte buffer.
constexpr unsigned kSenseBufferLength = 32;
constexpr unsigned kMillisecondsPerSecond = 1000;

// ---- replaceable system calls, for tests that run everything above them ----------

// As ioctl(fd, SG_IO, header): 0, or -1 with errno set.
using SgIoFunction = int (*)(int fd, sg_io_hdr_t* header);
// As open(path, flags): the descriptor, or -1 with errno set.
using OpenFunction = int (*)(const char* path, int flags);

// Replace the call for the rest of the process (nullptr: the real one again). Not
// for production code; set before the kernel is used, from one thread.
void SetIoctlForTesting(SgIoFunction function);
void SetOpenForTesting(OpenFunction function);

}  // namespace linuxsg
