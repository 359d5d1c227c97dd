// SCSI pass-through transport: builds one SCSI_PASS_THROUGH_DIRECT request block,
// hands it to the port driver through DeviceIoControl and reads the status back.

#include "firmware/uSCSI.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scsi/Scsi.h"

// <cassert> follows NDEBUG where it is included: last, with NDEBUG undefined, so
// the checks below are in every build.
#undef NDEBUG
#include <cassert>

namespace {

// The precondition checks below stay in every build: a call that names two data
// phases is a programming error, and it must stop the process before a request
// reaches the device. A failed check goes through the C library's own assertion
// report and abort, after writing the same report out itself: the Windows runtime
// buffers standard error when it is a file or a pipe, its assertion leaves the report
// in that buffer, and only the runtime's shutdown writes it out, which a process
// ending by abort may not reach.
void ReportFailedCheck(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
  std::fflush(stderr);
}

#define TRANSPORT_ASSERT(condition)                      \
  do {                                                   \
    if (!(condition)) {                                  \
      ReportFailedCheck(#condition, __FILE__, __LINE__); \
      assert(condition);                                 \
      std::abort();                                      \
    }                                                    \
  } while (false)

constexpr UCHAR kTargetId = 1;
constexpr UCHAR kCdbLength = 16;        // every command goes out as a 16-byte CDB
constexpr UCHAR kSenseInfoLength = 24;  // the driver may fill 24 of the 32 sense bytes
constexpr ULONG kTimeOutSeconds = 4000;
constexpr DWORD kBytesReturnedUnset = 0xFFFFFFFF;

// Chooses the data phase: the first matching rule wins, and the length tests are
// signed, so a negative length never selects one.
void SetDataPhase(SCSI_PASS_THROUGH_DIRECT& sptd, uint8_t* inBuffer, int32_t inLen,
                  const uint8_t* outBuffer, int32_t outLen) {
  if (inLen > 0 && inBuffer != NULL) {
    sptd.DataIn = SCSI_IOCTL_DATA_IN;
    sptd.DataTransferLength = static_cast<ULONG>(inLen);
    sptd.DataBuffer = inBuffer;
  } else if (outLen > 0 && outBuffer != NULL) {
    TRANSPORT_ASSERT(inLen == 0 && inBuffer == NULL);
    sptd.DataIn = SCSI_IOCTL_DATA_OUT;
    sptd.DataTransferLength = static_cast<ULONG>(outLen);
    // The driver only reads a write's buffer; the structure has one non-const pointer.
    sptd.DataBuffer = const_cast<uint8_t*>(outBuffer);
  } else {
    TRANSPORT_ASSERT(outLen == 0 && outBuffer == NULL);
    // No data goes out as a read of 0 bytes, not as "unspecified".
    sptd.DataIn = SCSI_IOCTL_DATA_IN;
    sptd.DataTransferLength = 0;
    sptd.DataBuffer = NULL;
  }
}

}  // namespace

bool ScsiPassThrough(HANDLE device, const uint8_t* cdb, uint8_t* inBuffer, int32_t inLen,
                     const uint8_t* outBuffer, int32_t outLen, uint8_t* senseBuffer) {
  return ScsiPassThrough(device, cdb, inBuffer, inLen, outBuffer, outLen, senseBuffer, NULL);
}

bool ScsiPassThrough(HANDLE device, const uint8_t* cdb, uint8_t* inBuffer, int32_t inLen,
                     const uint8_t* outBuffer, int32_t outLen, uint8_t* senseBuffer,
                     PassThroughResult* result) {
  DWORD bytesReturned = kBytesReturnedUnset;
  if (result != NULL) *result = PassThroughResult{};
  if (device == INVALID_HANDLE_VALUE) return false;

  PassThroughBlock block;
  std::memset(&block, 0, sizeof block);  // padding included: every unnamed byte goes out zero

  SCSI_PASS_THROUGH_DIRECT& sptd = block.Sptd;
  sptd.Length = static_cast<USHORT>(sizeof(SCSI_PASS_THROUGH_DIRECT));
  sptd.PathId = 0;
  sptd.TargetId = kTargetId;
  sptd.Lun = 0;
  sptd.CdbLength = kCdbLength;
  sptd.SenseInfoLength = kSenseInfoLength;
  SetDataPhase(sptd, inBuffer, inLen, outBuffer, outLen);
  sptd.TimeOutValue = kTimeOutSeconds;
  sptd.SenseInfoOffset = static_cast<ULONG>(offsetof(PassThroughBlock, SenseBuf));
  std::memcpy(sptd.Cdb, cdb, sizeof sptd.Cdb);

  const BOOL called = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block,
                                      static_cast<DWORD>(sizeof block), &block,
                                      static_cast<DWORD>(sizeof block), &bytesReturned, NULL);

  // Read first, before anything else can overwrite the thread's last error.
  if (result != NULL && called == FALSE) result->failure = platform::LastCallFailure();

  // Whatever the outcome: on a failure the caller gets what the driver left there.
  if (senseBuffer != NULL) std::memcpy(senseBuffer, block.SenseBuf, sizeof block.SenseBuf);
  if (result != NULL) {
    result->sent = true;
    result->callSucceeded = called != FALSE;
    result->byteCountSet = bytesReturned != kBytesReturnedUnset;
    result->scsiStatus = block.Sptd.ScsiStatus;
    std::memcpy(result->sense, block.SenseBuf, sizeof result->sense);
  }

  return called != FALSE && bytesReturned != kBytesReturnedUnset &&
         block.Sptd.ScsiStatus == scsi::kStatusGood;
}
