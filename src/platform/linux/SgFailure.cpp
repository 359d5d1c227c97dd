// Names and meanings of errno values and of the SG_IO host and driver statuses.
// The status values are the Linux SCSI midlayer's (DID_* in the host byte, DRIVER_*
// in the low nibble of the driver byte, SUGGEST_* in its high nibble); the kernel's
// user-space headers do not export them.

#include "platform/linux/SgFailure.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "text/NumberText.h"

namespace linuxsg {

namespace {

using platform::CallFailure;
using platform::FailureKind;

// One row of a status table. The value is compared with the status after masking, without any
// shift.
struct Named {
  unsigned value;
  const char* name;
  const char* meaning;
};

// Holds no meaning, unlike Named, because strerror_r supplies the text for an errno value.
struct ErrnoName {
  int value;
  const char* name;
};

// errno values a device open or an SG_IO request can end with.
const ErrnoName kErrnoNames[] = {
    {EPERM, "EPERM"},           {ENOENT, "ENOENT"},
    {EINTR, "EINTR"},           {EIO, "EIO"},
    {ENXIO, "ENXIO"},           {EBADF, "EBADF"},
    {EAGAIN, "EAGAIN"},         {ENOMEM, "ENOMEM"},
    {EACCES, "EACCES"},         {EFAULT, "EFAULT"},
    {EBUSY, "EBUSY"},           {ENODEV, "ENODEV"},
    {ENOTDIR, "ENOTDIR"},       {EISDIR, "EISDIR"},
    {EINVAL, "EINVAL"},         {ENFILE, "ENFILE"},
    {EMFILE, "EMFILE"},         {ENOTTY, "ENOTTY"},
    {EROFS, "EROFS"},           {ENAMETOOLONG, "ENAMETOOLONG"},
    {ENOSYS, "ENOSYS"},         {ELOOP, "ELOOP"},
    {EOVERFLOW, "EOVERFLOW"},   {EMSGSIZE, "EMSGSIZE"},
    {EOPNOTSUPP, "EOPNOTSUPP"}, {ETIMEDOUT, "ETIMEDOUT"},
    {ECANCELED, "ECANCELED"},   {ENOMEDIUM, "ENOMEDIUM"},
    {ESHUTDOWN, "ESHUTDOWN"},   {EHOSTDOWN, "EHOSTDOWN"},
};

// Statuses of the adapter's side: the name and what it means for the command.
const Named kHostStatuses[] = {
    {0x01, "DID_NO_CONNECT", "the adapter could not connect to the device"},
    {0x02, "DID_BUS_BUSY", "the bus stayed busy"},
    {0x03, "DID_TIME_OUT", "the command timed out"},
    {0x04, "DID_BAD_TARGET", "the device is not on the bus"},
    {0x05, "DID_ABORT", "the command was aborted"},
    {0x06, "DID_PARITY", "a parity error on the bus"},
    {0x07, "DID_ERROR", "an internal error of the adapter"},
    {0x08, "DID_RESET", "the bus or the device was reset"},
    {0x09, "DID_BAD_INTR", "an unexpected interrupt"},
    {0x0A, "DID_PASSTHROUGH", "a pass-through error"},
    {0x0B, "DID_SOFT_ERROR", "a soft error of the adapter"},
    {0x0C, "DID_IMM_RETRY", "the adapter asks for a retry"},
    {0x0D, "DID_REQUEUE", "the adapter asks for the command again"},
    {0x0E, "DID_TRANSPORT_DISRUPTED", "the transport to the device was disrupted"},
    {0x0F, "DID_TRANSPORT_FAILFAST", "the transport to the device failed"},
    {0x10, "DID_TARGET_FAILURE", "the device failed the command permanently"},
    {0x11, "DID_NEXUS_FAILURE", "a reservation conflict"},
    {0x12, "DID_ALLOC_FAILURE", "the adapter ran out of resources"},
    {0x13, "DID_MEDIUM_ERROR", "a medium error"},
    {0x14, "DID_TRANSPORT_MARGINAL", "the transport to the device is marginal"},
};

// Keyed by the low nibble alone, so the driver byte must be masked with kDriverStatusMask before
// the lookup.
const Named kDriverStatuses[] = {
    {0x1, "DRIVER_BUSY", "the driver was busy"},
    {0x2, "DRIVER_SOFT", "a soft error of the driver"},
    {0x3, "DRIVER_MEDIA", "a media error reported by the driver"},
    {0x4, "DRIVER_ERROR", "an error of the driver"},
    {0x5, "DRIVER_INVALID", "the driver found the request invalid"},
    {0x6, "DRIVER_TIMEOUT", "the command timed out"},
    {0x7, "DRIVER_HARD", "a hard error of the driver"},
    {0x8, "DRIVER_SENSE", "the device returned sense data"},
};

const Named kDriverSuggestions[] = {
    {0x10, "SUGGEST_RETRY", "retry"},
    {0x20, "SUGGEST_ABORT", "abort"},
    {0x30, "SUGGEST_REMAP", "remap"},
    {0x40, "SUGGEST_DIE", "give up"},
    {0x80, "SUGGEST_SENSE", "read the sense data"},
};

// Success has no row in kHostStatuses, so callers test for it before they look up a name.
constexpr uint16_t kDidOk = 0x00;
constexpr uint16_t kDidNoConnect = 0x01;
constexpr uint16_t kDidTimeOut = 0x03;
// Leaves out bit 3, so DRIVER_SENSE does not count as an error: 0x08 & 0x07 is 0. Sense data is an
// answer from the device, not a failure to reach it.
constexpr uint16_t kDriverErrorMask = 0x07;
constexpr uint16_t kDriverStatusMask = 0x0F;
constexpr uint16_t kDriverSuggestMask = 0xF0;
constexpr uint16_t kDriverTimeout = 0x6;

// Takes the array by reference so that its length is deduced. The result points into the table, or
// is null for an unlisted value, which each caller replaces with a number or a general phrase.
template <std::size_t N>
const Named* Find(const Named (&table)[N], unsigned value) {
  for (const Named& entry : table) {
    if (entry.value == value) return &entry;
  }
  return nullptr;
}

std::string Hex(const char* prefix, unsigned value) { return prefix + HexNumber(value, 2); }

std::string HostName(uint16_t status) {
  const Named* entry = Find(kHostStatuses, status);
  return entry != nullptr ? entry->name : Hex("host ", status);
}

std::string DriverName(uint16_t status) {
  std::string name;
  if ((status & kDriverStatusMask) != 0) {
    const Named* entry = Find(kDriverStatuses, status & kDriverStatusMask);
    name = entry != nullptr ? entry->name : Hex("driver ", status & kDriverStatusMask);
  }
  if ((status & kDriverSuggestMask) != 0) {
    const Named* suggestion = Find(kDriverSuggestions, status & kDriverSuggestMask);
    name += (name.empty() ? "" : "|") + (suggestion != nullptr
                                             ? std::string(suggestion->name)
                                             : Hex("suggestion ", status & kDriverSuggestMask));
  }
  return name;
}

}  // namespace

// For a system call that failed. The value 0 is not treated as success: it would come back as
// Other, not None.
CallFailure FailureOfErrno(int error) {
  CallFailure failure;
  failure.code = static_cast<uint32_t>(error);
  // An unlisted value leaves codeName empty; the number and the system's text still describe it.
  for (const ErrnoName& entry : kErrnoNames) {
    if (entry.value == error) failure.codeName = entry.name;
  }
  char buffer[256];
  // The GNU strerror_r: returns the text, which need not be in buffer.
  failure.text = strerror_r(error, buffer, sizeof buffer);
  switch (error) {
    case ETIMEDOUT: failure.kind = FailureKind::TimedOut; break;
    // Both values matter to PermissionAdvice, which answers only to NoPermission: a refused open
    // typically ends in EACCES, a refused command in EPERM.
    case EACCES:
    case EPERM: failure.kind = FailureKind::NoPermission; break;
    case ENOENT:
    case ENXIO:
    case ENODEV: failure.kind = FailureKind::NoDevice; break;
    default: failure.kind = FailureKind::Other; break;
  }
  return failure;
}

// Tells a failure on the way to the device from an answer by the device. Host 0x03 with driver 0
// is an error; host 0 with driver 0x08 is not, and suggestion bits alone are not either.
bool IsAdapterError(uint16_t hostStatus, uint16_t driverStatus) {
  return hostStatus != kDidOk || (driverStatus & kDriverErrorMask) != 0;
}

CallFailure FailureOfAdapter(uint16_t hostStatus, uint16_t driverStatus) {
  CallFailure failure;
  failure.kind = FailureKind::Other;
  std::string meaning;
  if (hostStatus != kDidOk) {
    failure.adapterStatus = HostName(hostStatus);
    const Named* entry = Find(kHostStatuses, hostStatus);
    meaning = entry != nullptr ? entry->meaning : "an error of the adapter";
    if (hostStatus == kDidNoConnect) failure.kind = FailureKind::NoDevice;
    if (hostStatus == kDidTimeOut) failure.kind = FailureKind::TimedOut;
  }
  if (driverStatus != 0) {
    failure.adapterStatus += (failure.adapterStatus.empty() ? "" : ", ") + DriverName(driverStatus);
    if (meaning.empty()) {
      const Named* entry = Find(kDriverStatuses, driverStatus & kDriverStatusMask);
      meaning = entry != nullptr ? entry->meaning : "an error of the driver";
    }
    if ((driverStatus & kDriverStatusMask) == kDriverTimeout) failure.kind = FailureKind::TimedOut;
  }
  failure.text = meaning;
  return failure;
}

}  // namespace linuxsg
