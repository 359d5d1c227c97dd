// The simulated machine's drives, handles, device and message boxes.

#include "sim/SimMachine.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "firmware/Crc32.h"
#include "scsi/Scsi.h"
#include "text/NumberText.h"

namespace sim {

namespace {

// Handle values of our own: never null, never INVALID_HANDLE_VALUE, and far from the
// small multiples of 4 that a real Windows kernel hands out.
constexpr uintptr_t kHandleBase = 0x5EED0000;
// Handles are numbered from 1 and the nth has the value kHandleBase + n * kHandleStep, so the
// first is 0x5EED0004. Issue, IssuedIndex and OpenHandles each work out this formula for
// themselves and have to change together.
constexpr uintptr_t kHandleStep = 4;

// The largest transfer the simulated adapter takes; a length that wrapped around
// from a negative count is refused instead of being read.
constexpr DWORD kMaxTransferLength = 16u * 1024 * 1024;

constexpr int kIdOk = 1;
// Compared with a drive's downloadCommands, which counts the four opcodes alike in whatever order
// they come: 1 + 1 + 1 + 32 = 35.
constexpr int kLastUpdateCommand = 35;               // DF, DA, D0 and 32 times D1
constexpr uint32_t kErrorDeviceNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
// ERROR_ACCESS_DENIED: a right the process lacks; an open for no access needs none.
constexpr uint32_t kAccessDenied = 5;

// WrongOpenArguments compares for equality, so asking for more rights than these is reported just
// as asking for fewer is.
constexpr DWORD kVolumeAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kVolumeShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// An empty prefix matches any text, so a script row whose expected text is empty accepts whatever
// request comes next.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // The cast matters: toupper is undefined for a negative char, which a byte above 0x7F is where
    // char is signed.
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

int LetterIndex(char letter) {
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

// The drive letter of a path "<prefix>X:" with nothing after the colon, or -1.
int LetterOfPath(const std::string& path, const char* prefix) {
  const std::size_t prefixLength = std::strlen(prefix);
  // The length is compared first, so the two characters read after the prefix exist. With an empty
  // prefix "E:" gives 4, while "E", "E:x" and "7:" give -1.
  if (path.size() != prefixLength + 2 || path.compare(0, prefixLength, prefix) != 0 ||
      path[prefixLength + 1] != ':')
    return -1;
  return LetterIndex(path[prefixLength]);
}

// The slot of a device path "\\.\X:" or "\\.\PhysicalDriveN", or of a device interface's
// path "\\?\simdisk#X:#{...}" (the device tree's), or -1.
int SlotOfPath(const std::string& path) {
  // An interface path carries the slot's name between two '#' signs: from "\\?\simdisk#E:#{...}"
  // the text "E:" is cut out and SlotOfName turns it into slot 4. Without the second '#' the path
  // is refused.
  const std::string interfacePrefix = "\\\\?\\simdisk#";
  if (path.compare(0, interfacePrefix.size(), interfacePrefix) == 0) {
    const std::size_t end = path.find('#', interfacePrefix.size());
    return end == std::string::npos
               ? -1
               : SlotOfName(path.substr(interfacePrefix.size(), end - interfacePrefix.size()));
  }
  const std::string prefix = "\\\\.\\";
  if (path.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string name = path.substr(prefix.size());
  // Letters are settled here and not left to SlotOfName, which also takes "E" and "E:\". Those are
  // no volume paths, so the last line lets a name through only if it gave a PhysicalDrive slot.
  if (name.size() == 2 && name[1] == ':') return LetterIndex(name[0]);
  const int slot = SlotOfName(name);
  return slot >= kLetterSlots ? slot : -1;
}

// What differs from the arguments of a volume open, or "" when nothing does.
std::string WrongOpenArguments(DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile) {
  // Collects every difference into one comma-separated text, so a single log line shows all that
  // was wrong with an open. AnswerCreateFile puts kVolumeAccess in place of an access of 0 before
  // it calls this, so a query-only open is still checked for its other arguments.
  std::string wrong;
  auto note = [&wrong](const std::string& what) { wrong += (wrong.empty() ? "" : ", ") + what; };
  if (access != kVolumeAccess) note("access " + HexNumber(access, 8));
  if (share != kVolumeShare) note("share " + HexNumber(share, 8));
  if (security != nullptr) note("security attributes");
  if (disposition != OPEN_EXISTING) note("disposition " + HexNumber(disposition, 1));
  if (flags != 0) note("flags " + HexNumber(flags, 8));
  if (templateFile != nullptr) note("template file");
  return wrong;
}

// Words for the call log. Answer::Status gives any nonzero status the outcome CheckCondition, so
// the status byte is looked at too: 0x02 reads "CHECK CONDITION", while 0x08 is logged as a plain
// status number.
std::string OutcomeText(const Answer& answer) {
  switch (answer.outcome) {
    case Outcome::Good:
      return answer.status == scsi::kStatusGood ? "GOOD" : "status " + HexNumber(answer.status, 2);
    case Outcome::CheckCondition:
      return answer.status == scsi::kStatusCheckCondition ? "CHECK CONDITION"
                                                          : "status " + HexNumber(answer.status, 2);
    case Outcome::CallFails: return "FALSE";
    case Outcome::ByteCountUnset: return "TRUE, byte count unset";
  }
  return "?";
}

// Why the port driver refuses a request with this structure, or "" when it takes it.
std::string RejectionOf(const SCSI_PASS_THROUGH_DIRECT& sptd, DWORD outBufferSize,
                        LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  // The first mismatch found is the one reported. AnswerDeviceIoControl relies on these checks:
  // once this returns "", it copies through DataBuffer, to the sense offset and into bytesReturned
  // without checking them again.
  const DWORD structSize = sizeof(SCSI_PASS_THROUGH_DIRECT);
  if (overlapped != nullptr) return "overlapped request on a synchronous handle";
  if (bytesReturned == nullptr) return "no bytes-returned count";
  if (sptd.Length != structSize)
    return "Length " + std::to_string(sptd.Length) + ", expected " + std::to_string(structSize);
  // The Cdb array holds 16 bytes, so a CdbLength of 17 is refused here.
  if (sptd.CdbLength > sizeof sptd.Cdb) return "CdbLength " + std::to_string(sptd.CdbLength);
  // The sum is taken in 64 bits because it could wrap in 32: an offset of 0xFFFFFFF0 plus 32 would
  // become 0x10 and seem to lie inside the buffer. With a SenseInfoLength of 0 the offset is not
  // used, so it is not checked.
  if (sptd.SenseInfoLength > 0 &&
      uint64_t{sptd.SenseInfoOffset} + sptd.SenseInfoLength > uint64_t{outBufferSize})
    return "sense area " + std::to_string(sptd.SenseInfoOffset) + "+" +
           std::to_string(sptd.SenseInfoLength) + " outside the " + std::to_string(outBufferSize) +
           "-byte buffer";
  // The directions are numbered 0 (out), 1 (in) and 2 (unspecified), so one comparison catches
  // every other value.
  if (sptd.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED) return "DataIn " + std::to_string(sptd.DataIn);
  if (sptd.DataTransferLength > 0 && sptd.DataBuffer == nullptr)
    return "DataTransferLength " + std::to_string(sptd.DataTransferLength) + " without DataBuffer";
  // Has to come before the request is recorded, since recording a write copies DataTransferLength
  // bytes. A count of -1 arrives as 4294967295 and stops here.
  if (sptd.DataTransferLength > kMaxTransferLength)
    return "DataTransferLength " + std::to_string(sptd.DataTransferLength) + " too large";
  return "";
}

// The last failure of a call on this thread, as GetLastError keeps it per thread.
thread_local platform::CallFailure lastFailure;

// The Windows errors a simulated call can leave, with the names and words of the real
// kernel and the kind it gives them (platform/kernel/WindowsKernel.cpp).
struct KnownError {
  uint32_t code;
  platform::FailureKind kind;
  const char* name;
  const char* text;
};
// Searched from the top by NoteFailure. A code that is not listed, such as the 158 of an unlock
// without the lock, is still kept as the last failure, but with the kind Other and no name or text
// from here.
constexpr KnownError kKnownErrors[] = {
    {1, platform::FailureKind::Other, "ERROR_INVALID_FUNCTION", "Incorrect function"},
    {2, platform::FailureKind::NoDevice, "ERROR_FILE_NOT_FOUND",
     "The system cannot find the file specified"},
    {3, platform::FailureKind::NoDevice, "ERROR_PATH_NOT_FOUND",
     "The system cannot find the path specified"},
    {5, platform::FailureKind::NoPermission, "ERROR_ACCESS_DENIED", "Access is denied"},
    {6, platform::FailureKind::Other, "ERROR_INVALID_HANDLE", "The handle is invalid"},
    {21, platform::FailureKind::Other, "ERROR_NOT_READY", "The device is not ready"},
    {32, platform::FailureKind::Other, "ERROR_SHARING_VIOLATION",
     "The process cannot access the file because it is being used by another process"},
    {50, platform::FailureKind::Other, "ERROR_NOT_SUPPORTED", "The request is not supported"},
    {87, platform::FailureKind::Other, "ERROR_INVALID_PARAMETER", "The parameter is incorrect"},
    {121, platform::FailureKind::TimedOut, "ERROR_SEM_TIMEOUT",
     "The semaphore timeout period has expired"},
    {122, platform::FailureKind::Other, "ERROR_INSUFFICIENT_BUFFER",
     "The data area passed to a system call is too small"},
    {1117, platform::FailureKind::Other, "ERROR_IO_DEVICE",
     "The request could not be performed because of an I/O device error"},
    {1167, platform::FailureKind::NoDevice, "ERROR_DEVICE_NOT_CONNECTED",
     "The device is not connected"},
    {1314, platform::FailureKind::NoPermission, "ERROR_PRIVILEGE_NOT_HELD",
     "A required privilege is not held by the client"},
    {1460, platform::FailureKind::TimedOut, "ERROR_TIMEOUT",
     "This operation returned because the timeout period expired"},
};

// Starts from a new CallFailure each time, so the name and text of an earlier error can't stay
// behind beside a code that is not in the table. It writes a thread_local and therefore needs no
// lock.
void NoteFailure(uint32_t code) {
  platform::CallFailure failure;
  failure.code = code;
  failure.kind = platform::FailureKind::Other;
  for (const KnownError& known : kKnownErrors) {
    if (known.code != code) continue;
    failure.kind = known.kind;
    failure.codeName = known.name;
    failure.text = known.text;
  }
  lastFailure = failure;
}

}  // namespace

// Hands out the calling thread's failure only. A successful call does not clear it, so it says
// something about a call only after that call has reported failure.
platform::CallFailure Machine::LastFailure() { return lastFailure; }

void Machine::SetLastFailure(uint32_t code) { NoteFailure(code); }

namespace {
constexpr char kDiskPrefix[] = "PhysicalDrive";
}  // namespace

// Accepts "E", "e:", "E:\" and "PhysicalDriveN" in any case, and gives -1 for everything else.
// Letters take the slots from 0 and disks follow from kLetterSlots, so "E:" is slot 4 and
// "PhysicalDrive3" is kLetterSlots + 3.
int SlotOfName(const std::string& name) {
  // Each character is tested only if the length says it is there. A name of this shape is decided
  // here for good: "7:" goes to LetterIndex and comes back as -1.
  if (!name.empty() && name.size() <= 3 && (name.size() < 2 || name[1] == ':') &&
      (name.size() < 3 || name[2] == '\\'))
    return LetterIndex(name[0]);
  // sizeof counts the terminating zero, hence the 1 taken off.
  const std::size_t prefix = sizeof kDiskPrefix - 1;
  // At least one digit and at most three may follow the prefix, which also keeps the number at 999
  // or below, so the loop can't overflow an int.
  if (name.size() <= prefix || !StartsWithNoCase(name, kDiskPrefix) || name.size() > prefix + 3)
    return -1;
  int number = 0;
  for (std::size_t i = prefix; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    number = number * 10 + (name[i] - '0');
  }
  // One number, one name: "PhysicalDrive07" is not PhysicalDrive7.
  if (name[prefix] == '0' && name.size() > prefix + 1) return -1;
  return number < kDiskSlots ? kLetterSlots + number : -1;
}

// The inverse of SlotOfName, in one fixed spelling: slot 4 is "E:", slot kLetterSlots + 3 is
// "PhysicalDrive3". The slot is not checked, so callers pass one that is in range.
std::string NameOfSlot(int slot) {
  if (slot < kLetterSlots) return std::string(1, static_cast<char>('A' + slot)) + ":";
  return kDiskPrefix + std::to_string(slot - kLetterSlots);
}

// ---- Answer / Request -------------------------------------------------------------

Answer Answer::Good() { return Answer{}; }

Answer Answer::CheckCondition(std::vector<uint8_t> sense) {
  return Status(scsi::kStatusCheckCondition, std::move(sense));
}

// The outcome follows from the status byte, so a nonzero status other than CHECK CONDITION also
// travels as Outcome::CheckCondition. With empty sense data AnswerDeviceIoControl copies nothing
// to the caller's sense area.
Answer Answer::Status(uint8_t status, std::vector<uint8_t> sense) {
  Answer answer;
  answer.outcome = status == 0 ? Outcome::Good : Outcome::CheckCondition;
  answer.status = status;
  answer.sense = std::move(sense);
  return answer;
}

// The caller sees FALSE with a byte count of 0, and error becomes the calling thread's last
// failure. This is a call that failed, as opposed to a device that answered with a bad status.
Answer Answer::CallFails(uint32_t error) {
  Answer answer;
  answer.outcome = Outcome::CallFails;
  answer.error = error;
  return answer;
}

// The call succeeds and the reply structure is written, but the caller's byte count keeps the
// value it had before the call.
Answer Answer::ByteCountUnset() {
  Answer answer;
  answer.outcome = Outcome::ByteCountUnset;
  return answer;
}

// A good answer carrying data. The caller gets no more than the DataTransferLength it asked for,
// and data shorter than that shows up as a smaller count in the reply.
Answer Answer::Read(std::vector<uint8_t> data) {
  Answer answer;
  answer.readData = std::move(data);
  return answer;
}

// This text is what script rows are compared with and what the Conversation methods return, so a
// change of format changes what existing scripts match. It starts with the CDB bytes, so a row may
// give just the first of them as its expected text.
std::string Request::Describe() const {
  std::string line = HexBytes(cdb.data(), std::min<std::size_t>(cdbLength, cdb.size()));
  switch (dataIn) {
    // The payload is represented by its length and CRC, so two writes with the same CDB and length
    // but different contents still read differently.
    case SCSI_IOCTL_DATA_OUT:
      line +=
          " out " + std::to_string(dataLength) + " crc32=" + Hex(Crc32(data), 8, HexCase::Lower);
      break;
    case SCSI_IOCTL_DATA_IN:
      // A read of 0 bytes is how a command without data appears here, so it reads "none" and not
      // "in 0".
      line += dataLength == 0 ? std::string(" none") : " in " + std::to_string(dataLength);
      break;
    default: line += " unspecified " + std::to_string(dataLength); break;
  }
  return line;
}

std::vector<uint8_t> FixedFormatSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  std::vector<uint8_t> sense(scsi::kFixedLength, 0);
  sense[0] = scsi::kSenseFixedCurrent;
  // The key shares its byte with flag bits; the mask keeps a key that is too large from setting
  // them.
  sense[scsi::kFixedKeyAt] = static_cast<uint8_t>(key & scsi::kSenseKeyMask);
  // The additional length counts the bytes that follow it, not the whole block: 18 - 8 = 10.
  sense[scsi::kFixedAdditionalLengthAt] =
      scsi::kFixedLength - scsi::kSenseHeaderLength;  // bytes 8 to 17
  sense[scsi::kFixedAscAt] = asc;
  sense[scsi::kFixedAscAt + 1] = ascq;
  return sense;
}

namespace {

// These opcodes drive both the step count in DeviceAnswer and the arrival hook in
// AnswerDeviceIoControl, so a change here moves the step at which a fault or a restart happens.
bool IsDownloadCommand(uint8_t opcode) {
  return opcode == 0xDF || opcode == 0xDA || opcode == 0xD0 || opcode == 0xD1;
}

void PutPadded(std::vector<uint8_t>& bytes, const scsi::InquiryTextField& field,
               const std::string& text) {
  // Writes the full width of the field: shorter text is filled up with spaces, longer text is cut.
  // In a field of 8, "SIM" is followed by five spaces. The field has to lie inside bytes, which is
  // not checked.
  for (std::size_t i = 0; i < field.width; ++i)
    bytes[field.at + i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

// The standard INQUIRY data of a drive of this type: a direct-access block device
// (a CD-ROM drive: an MMC device), removable medium for removable and CD-ROM drives.
std::vector<uint8_t> StandardInquiryData(const Identity& identity, UINT driveType) {
  // Starts out as zeros, so whatever is not set below reads as 0. The texts come from the drive's
  // current identity, which is how a revision changed by an update shows in the next INQUIRY.
  std::vector<uint8_t> data(scsi::kStandardInquiryLength, 0);
  data[0] = driveType == DRIVE_CDROM ? 0x05 : 0x00;  // peripheral qualifier 0, device type
  data[1] =
      driveType == DRIVE_REMOVABLE || driveType == DRIVE_CDROM ? scsi::kRemovableMediumBit : 0x00;
  data[2] = 0x06;                                                    // version: SPC-4
  data[3] = 0x02;                                                    // response data format 2
  data[4] = static_cast<uint8_t>(scsi::kStandardInquiryLength - 5);  // additional length 31
  PutPadded(data, scsi::kInquiryVendor, identity.vendor);
  PutPadded(data, scsi::kInquiryProduct, identity.product);
  PutPadded(data, scsi::kInquiryRevision, identity.revision);
  return data;
}

// The answer to an INQUIRY CDB: the standard data, as much as the allocation length
// (bytes 3 and 4) asks for; a vital product data page is not supported.
Answer InquiryAnswer(const Request& request, const Identity& identity, UINT driveType) {
  const bool evpd = (request.cdb[1] & 0x01) != 0;
  // A page code without the EVPD bit is refused as well, since a page can only be asked for
  // together with that bit.
  if (evpd || request.cdb[2] != 0)
    return Answer::CheckCondition(
        FixedFormatSense(scsi::kKeyIllegalRequest, 0x24, 0x00));  // invalid field in cdb
  std::vector<uint8_t> data = StandardInquiryData(identity, driveType);
  // The length is big-endian: bytes 0x00 and 0x24 ask for 36. An allocation of 5 cuts the data to
  // 5 bytes, while 255 leaves it at 36, because the data is shortened but not padded.
  const std::size_t allocation = std::size_t{request.cdb[3]} << 8 | request.cdb[4];
  if (allocation < data.size()) data.resize(allocation);
  return Answer::Read(std::move(data));
}

}  // namespace

// ---- Machine: setting up ----------------------------------------------------------

Machine& Machine::Instance() {
  // Built on the first call, so the machine is ready even for code that runs before main(). The
  // language makes sure that only one thread builds it.
  static Machine machine;
  return machine;
}

// A new machine starts with the demo drives; a test that wants an empty one calls Reset.
Machine::Machine() { ResetToDemo(); }

// The mutex is not recursive, so the work sits in a method that expects it to be held already. The
// suffix Locked marks such methods, but Issue, IssuedIndex, IsOpen, NextAnswer, DeviceAnswer and
// Refuse expect the same without carrying it.
void Machine::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetLocked();
}

void Machine::ResetLocked() {
  drives_ = {};
  maskOverridden_ = false;
  mask_ = 0;
  // Forgetting the issued handles starts their numbering again at h1, so a handle value kept from
  // before the reset may come to mean a newly issued one.
  issued_.clear();
  closed_.clear();
  scripted_ = false;
  script_.clear();
  defaultAnswer_ = Answer::Good();
  unexpected_.clear();
  requests_.clear();
  openedPaths_.clear();
  calls_.clear();
  boxes_.clear();
  hook_ = nullptr;
  away_.clear();
  start_ = std::chrono::steady_clock::now();
  timeline_.clear();
  next_ = 0;
  plugged_.clear();
  // Waiters are woken because the event list has just become shorter than their cursor may be.
  // WaitForBusEvents then pulls the cursor back and waits on.
  bus_.clear();
  busChanged_.notify_all();
  inFlight_ = 0;
  maxInFlight_ = 0;
  deviceSets_.clear();
}

// Reset and refill happen under one lock, so no other thread finds the machine empty in between.
// The drives are C: (fixed), D: (CD-ROM) and E: (removable), in slots 2, 3 and 4.
void Machine::ResetToDemo() {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetLocked();
  AddDriveLocked('C' - 'A', DRIVE_FIXED, 0);
  AddDriveLocked('D' - 'A', DRIVE_CDROM, 0);
  AddDriveLocked('E' - 'A', DRIVE_REMOVABLE, 0);
}

namespace {

// The setters call this before using the index: a -1 cast to std::size_t would point far outside
// drives_.
int CheckedLetterIndex(char letter) {
  const int index = LetterIndex(letter);
  if (index < 0) throw std::invalid_argument(std::string("no drive letter: ") + letter);
  return index;
}

int CheckedSlot(const std::string& name) {
  const int slot = SlotOfName(name);
  if (slot < 0) throw std::invalid_argument("no device place: " + name);
  return slot;
}

// Where the device of slot is, unless its behaviour says: "1-N"/"SIMN" for the Nth
// letter, "2-N"/"SIMDN" for PhysicalDriveN.
std::pair<std::string, std::string> DefaultLocation(int slot) {
  // Letters count from 1 and disks from 0: E: (slot 4) is "1-5"/"SIM5" and PhysicalDrive3 is
  // "2-3"/"SIMD3". The different prefixes keep a letter and a disk from sharing a place or a
  // serial.
  if (slot < kLetterSlots) {
    const std::string number = std::to_string(slot + 1);
    return {"1-" + number, "SIM" + number};
  }
  const std::string number = std::to_string(slot - kLetterSlots);
  return {"2-" + number, "SIMD" + number};
}

}  // namespace

// Sets only these three fields. The behaviour, the request records and the in-use mark of the slot
// stay, so a behaviour may be set before its drive is added.
void Machine::AddDriveLocked(int index, UINT driveType, uint32_t openError) {
  Drive& drive = drives_[static_cast<std::size_t>(index)];
  drive.present = true;
  drive.type = driveType;
  drive.openError = openError;
}

std::pair<std::string, std::string> Machine::LocationOf(char letter) const {
  const int index = LetterIndex(letter);
  return index < 0 ? std::pair<std::string, std::string>{} : LocationOf(NameOfSlot(index));
}

// Unlike the setters this does not throw: an unknown name gives slot -1, and LocationOfLocked
// answers that, like an absent drive, with two empty strings.
std::pair<std::string, std::string> Machine::LocationOf(const std::string& name) const {
  const int index = SlotOfName(name);
  std::lock_guard<std::mutex> lock(mutex_);
  return LocationOfLocked(index);
}

std::pair<std::string, std::string> Machine::LocationOfLocked(int index) const {
  if (index < 0 || !drives_[static_cast<std::size_t>(index)].present) return {};
  const DeviceBehaviour& behaviour = drives_[static_cast<std::size_t>(index)].behaviour;
  const auto [port, serial] = DefaultLocation(index);
  // Port and serial are replaced independently: E: with only the port set to "3-1" is at {"3-1",
  // "SIM5"}.
  return {behaviour.port.empty() ? port : behaviour.port,
          behaviour.serial.empty() ? serial : behaviour.serial};
}

void Machine::AddDevice(const std::string& name, UINT driveType) {
  const int index = CheckedSlot(name);
  std::lock_guard<std::mutex> lock(mutex_);
  AddDriveLocked(index, driveType, 0);
}

// An absent drive is added first, because opening one that is not present gives
// ERROR_FILE_NOT_FOUND and not the error set here. An error of 0 lets the drive open again, and
// handles already issued are not touched.
void Machine::SetOpenFailure(const std::string& name, uint32_t error) {
  const int index = CheckedSlot(name);
  std::lock_guard<std::mutex> lock(mutex_);
  Drive& drive = drives_[static_cast<std::size_t>(index)];
  if (!drive.present) AddDriveLocked(index, DRIVE_REMOVABLE, error);
  drive.openError = error;
}

// Only later lock requests look at this mark; a lock already held stays.
void Machine::SetInUse(const std::string& name, bool inUse) {
  const int index = CheckedSlot(name);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!drives_[static_cast<std::size_t>(index)].present) AddDriveLocked(index, DRIVE_REMOVABLE, 0);
  drives_[static_cast<std::size_t>(index)].inUse = inUse;
}

// Replaces the whole behaviour, but neither makes the drive present nor resets its step count.
// StartTimeline copies the drives it will plug in, so a behaviour meant for those arrivals has to
// be set before it.
void Machine::SetDeviceBehaviour(const std::string& name, DeviceBehaviour behaviour) {
  const int index = CheckedSlot(name);
  std::lock_guard<std::mutex> lock(mutex_);
  drives_[static_cast<std::size_t>(index)].behaviour = std::move(behaviour);
}

void Machine::AddDrive(char letter, UINT driveType, bool opens) {
  const int index = CheckedLetterIndex(letter);
  std::lock_guard<std::mutex> lock(mutex_);
  AddDriveLocked(index, driveType, opens ? 0 : 5);  // ERROR_ACCESS_DENIED
}

void Machine::SetOpenFailure(char letter, uint32_t error) {
  const int index = CheckedLetterIndex(letter);
  std::lock_guard<std::mutex> lock(mutex_);
  Drive& drive = drives_[static_cast<std::size_t>(index)];
  if (!drive.present) AddDriveLocked(index, DRIVE_REMOVABLE, error);
  drive.openError = error;
}

void Machine::SetDeviceBehaviour(char letter, DeviceBehaviour behaviour) {
  const int index = CheckedLetterIndex(letter);
  std::lock_guard<std::mutex> lock(mutex_);
  drives_[static_cast<std::size_t>(index)].behaviour = std::move(behaviour);
}

// Changes only what AnswerGetLogicalDrives returns, until the next reset. Drive types and opens
// still follow the drives themselves, so the mask can name a letter that will not open.
void Machine::SetLogicalDrivesMask(DWORD mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  maskOverridden_ = true;
  mask_ = mask;
}

// A shortcut past AnswerCreateFile: neither the call log nor the opened paths mention it. The
// handle is numbered like any other and has to be closed like any other.
HANDLE Machine::OpenDevice(char letter) {
  const int index = CheckedLetterIndex(letter);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!drives_[static_cast<std::size_t>(index)].present) AddDriveLocked(index, DRIVE_REMOVABLE, 0);
  if (drives_[static_cast<std::size_t>(index)].openError != 0) return INVALID_HANDLE_VALUE;
  return Issue(index);
}

// Switches the machine to script mode even with no rows, in which case every pass-through request
// that gets as far as being answered counts as unexpected. In this mode DeviceAnswer is not asked,
// so faults at a step, restarts and INQUIRY data from the identity play no part; the latency still
// does.
void Machine::Expect(std::vector<ScriptRow> rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_ = true;
  script_.assign(rows.begin(), rows.end());
}

void Machine::SetDefaultAnswer(Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultAnswer_ = std::move(answer);
}

// ---- Machine: what happened -------------------------------------------------------

std::vector<std::string> Machine::Unmet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Empty means that everything went as expected. Unexpected calls come first, in the order they
  // happened, followed by the script rows still waiting and the device information sets left open.
  // Handles left open are not listed; OpenHandles has those.
  std::vector<std::string> unmet = unexpected_;
  for (const ScriptRow& row : script_) unmet.push_back("expected but not sent: " + row.first);
  for (std::size_t set = 0; set < deviceSets_.size(); ++set) {
    if (deviceSets_[set].open)
      unmet.push_back("device information set not destroyed: s" + std::to_string(set + 1));
  }
  return unmet;
}

const std::vector<Request>& Machine::Requests() const { return requests_; }

std::vector<std::string> Machine::Conversation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> lines;
  for (const Request& request : requests_) lines.push_back(request.Describe());
  return lines;
}

std::vector<Request> Machine::RequestsOn(char letter) const {
  const int index = CheckedLetterIndex(letter);
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Request> requests;
  // A drive keeps positions in requests_, not copies. The positions stay valid because requests_
  // only grows until a reset, which empties both.
  for (std::size_t entry : drives_[static_cast<std::size_t>(index)].requests)
    requests.push_back(requests_[entry]);
  return requests;
}

std::vector<std::string> Machine::ConversationOn(const std::string& name) const {
  const int index = CheckedSlot(name);
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> lines;
  for (std::size_t entry : drives_[static_cast<std::size_t>(index)].requests)
    lines.push_back(requests_[entry].Describe());
  return lines;
}

std::vector<std::string> Machine::ConversationOn(char letter) const {
  std::vector<std::string> lines;
  // RequestsOn takes the lock itself and returns copies, so this must not hold the mutex when
  // calling it.
  for (const Request& request : RequestsOn(letter)) lines.push_back(request.Describe());
  return lines;
}

// The highest number of requests that were between being answered and the end of their latency at
// one moment. Two devices written to in parallel can bring it to 2.
int Machine::MaxConcurrentRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxInFlight_;
}

const std::vector<std::string>& Machine::OpenedPaths() const { return openedPaths_; }

std::vector<HANDLE> Machine::OpenHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HANDLE> open;
  for (std::size_t i = 0; i < issued_.size(); ++i) {
    // The entry at index i is handle number i + 1, so index 0 gives 0x5EED0004, the same value
    // Issue returned.
    if (issued_[i].open)
      open.push_back(reinterpret_cast<HANDLE>(kHandleBase + (i + 1) * kHandleStep));
  }
  return open;
}

const std::vector<HANDLE>& Machine::ClosedHandles() const { return closed_; }

const std::vector<std::string>& Machine::Calls() const { return calls_; }

const std::vector<MessageBox>& Machine::MessageBoxes() const { return boxes_; }

void Machine::SetMessageBoxHook(std::function<void(const MessageBox&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  // AnswerMessageBox calls a copy of the hook, so replacing it here does not disturb a call that
  // is already running.
  hook_ = std::move(hook);
}

// The hook runs on the thread that sent the download command, after the answer is decided and
// before the device's latency. Its letter is '\0' for a PhysicalDrive.
void Machine::SetArrivalHook(std::function<void(char letter, int number)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  arrivalHook_ = std::move(hook);
}

std::string Machine::HandleName(HANDLE handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return HandleNameLocked(handle);
}

std::string Machine::HandleNameLocked(HANDLE handle) const {
  if (handle == INVALID_HANDLE_VALUE) return "INVALID_HANDLE_VALUE";
  if (handle == nullptr) return "NULL";
  // The index is found for closed handles too, so the log can still call them h1, h2 and so on. A
  // value the machine did not issue is written in hex.
  const int index = IssuedIndex(handle);
  if (index >= 0) return "h" + std::to_string(index + 1);
  return HexNumber(reinterpret_cast<uintptr_t>(handle), 1);
}

// ---- Machine: handles and the script ----------------------------------------------

HANDLE Machine::Issue(int slot, bool queryOnly) {
  IssuedHandle handle;
  handle.slot = slot;
  handle.open = true;
  handle.queryOnly = queryOnly;
  // Entries are not removed on closing, only at a reset, so a value is not handed out twice in
  // between. That is how a second close, or a use after closing, is recognised.
  issued_.push_back(handle);
  return reinterpret_cast<HANDLE>(kHandleBase + issued_.size() * kHandleStep);
}

// The way back from a value to its entry: 0x5EED0008 is 8 / 4 = handle 2, index 1, and 0x5EED0006
// is no multiple of the step and gives -1. It says only that the handle was issued; IsOpen tells
// whether it still is.
int Machine::IssuedIndex(HANDLE handle) const {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  // Values up to the base are turned away first, as the unsigned subtraction below would wrap for
  // them and the base itself would be handle 0.
  if (value <= kHandleBase || (value - kHandleBase) % kHandleStep != 0) return -1;
  const uintptr_t number = (value - kHandleBase) / kHandleStep;
  return number <= issued_.size() ? static_cast<int>(number - 1) : -1;
}

// A handle whose device has gone still counts as open until it is closed, so callers look at stale
// separately.
bool Machine::IsOpen(HANDLE handle) const {
  const int index = IssuedIndex(handle);
  return index >= 0 && issued_[static_cast<std::size_t>(index)].open;
}

Answer Machine::NextAnswer(const std::string& described) {
  if (script_.empty()) {
    unexpected_.push_back("unexpected request: " + described + " (script used up)");
    return Answer::CallFails();
  }
  // A request that does not match leaves the row in place, so the next request is compared with
  // the same row. One extra request therefore does not push the rest of the script out of step.
  if (!StartsWithNoCase(described, script_.front().first)) {
    unexpected_.push_back("unexpected request: " + described + " (expected " +
                          script_.front().first + ")");
    return Answer::CallFails();
  }
  Answer answer = std::move(script_.front().second);
  script_.pop_front();
  return answer;
}

// Without a script: the device's fault at its step, INQUIRY from its identity, the
// default answer for everything else.
Answer Machine::DeviceAnswer(Drive& drive, const Request& request) {
  const uint8_t opcode = request.cdb[0];
  // The count goes up inside this test, once for each download command, and the test at the last
  // command below reads the new value. Steps count from 1: a failAt of 3 hits the third command,
  // and 0 hits none. A fault at step 35 returns here, so the revision stays and the device does
  // not leave.
  if (IsDownloadCommand(opcode) && ++drive.downloadCommands == drive.behaviour.failAt)
    return drive.behaviour.fault;
  if (IsDownloadCommand(opcode) && drive.downloadCommands == kLastUpdateCommand) {
    if (!drive.behaviour.revisionAfter.empty())
      drive.behaviour.identity.revision = drive.behaviour.revisionAfter;
    // Only a mark. The device has to stay in its slot until AnswerDeviceIoControl has recorded
    // this request and its answer, and then LeaveLocked acts on it.
    drive.leaving = drive.behaviour.restarts || !drive.behaviour.returns;
  }
  if (opcode == scsi::kOpcodeInquiry)
    return InquiryAnswer(request, drive.behaviour.identity, drive.type);
  return defaultAnswer_;
}

// Copies the drive into away_ before UnplugLocked empties the slot. The copy is what comes back
// later, so it is cleared of the lock and the step count, while the identity keeps its new
// revision.
void Machine::LeaveLocked(int index) {
  Drive& drive = drives_[static_cast<std::size_t>(index)];
  Away away;
  away.drive = drive;
  away.drive.leaving = false;
  away.drive.lockedBy = nullptr;
  away.drive.downloadCommands = 0;
  // It keeps the place and serial it had under its old letter.
  const auto [port, serial] = DefaultLocation(index);
  // Without this the place would follow the new letter: a device that leaves E: and comes back as
  // F: still reports "1-5"/"SIM5", not "1-6"/"SIM6".
  if (away.drive.behaviour.port.empty()) away.drive.behaviour.port = port;
  if (away.drive.behaviour.serial.empty()) away.drive.behaviour.serial = serial;
  away.drive.behaviour.restarts = false;  // it restarts once
  const char to = drive.behaviour.returnLetter;
  // A returnLetter of 0 means the same slot. Any other value has to be a letter, because
  // AdvanceLocked uses the index without checking it.
  away.index = to != 0 ? LetterIndex(to) : index;
  // A device that does not return keeps its entry all the same. AdvanceLocked passes over it, but
  // DiskNumbers still counts its slot.
  away.returns = drive.behaviour.returns;
  away.back =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(drive.behaviour.restartMs);
  away.slot = index;
  away_.push_back(std::move(away));
  UnplugLocked(index);
}

void Machine::UnplugLocked(int slot) {
  for (IssuedHandle& handle : issued_) {
    // Stale handles stay open and must still be closed. The mark stays with them, so they do not
    // come to life when something is plugged into the slot again.
    if (handle.slot == slot) handle.stale = true;
  }
  // What was sent to the slot stays on record across pluggings (RequestsOn).
  Drive& drive = drives_[static_cast<std::size_t>(slot)];
  // A new Drive also drops the lock, the open error and the behaviour, so nothing of the old
  // device reaches the next one in this slot.
  Drive empty;
  empty.requests = std::move(drive.requests);
  empty.volumeRequests = std::move(drive.volumeRequests);
  drive = std::move(empty);
  // The event is added even if nobody is waiting; a watcher finds it later through its cursor.
  bus_.push_back(BusEvent{false, NameOfSlot(slot)});
  busChanged_.notify_all();
}

// No thread of its own moves the simulated time. Methods that need the present state call this
// first, and it catches up on every change that has come due since the last call.
void Machine::AdvanceLocked() {
  const auto now = std::chrono::steady_clock::now();
  // One change is applied per pass, the earliest first, because one can alter what the next one
  // finds. With a return due at 300 ms and a timeline event at 500 ms, a call at 800 ms applies
  // the return and then the event.
  for (;;) {
    // The earliest change that is due: the timeline's next event or a device's return.
    auto earliest = now;
    bool found = false;
    if (next_ < timeline_.size()) {
      const auto at = start_ + std::chrono::milliseconds(timeline_[next_].atMs);
      if (at <= earliest) {
        earliest = at;
        found = true;
      }
    }
    auto returning = away_.end();
    for (auto it = away_.begin(); it != away_.end(); ++it) {
      // Once a timeline event is found, a return has to be strictly earlier to go first, so at the
      // same moment the timeline wins.
      if (it->returns && it->back <= earliest && (!found || it->back < earliest)) {
        earliest = it->back;
        returning = it;
        found = true;
      }
    }
    if (!found) return;
    if (returning != away_.end()) {
      Drive& drive = drives_[static_cast<std::size_t>(returning->index)];
      drive = std::move(returning->drive);
      drive.present = true;
      // The name is taken from the entry before erase, which ends the life of returning.
      bus_.push_back(BusEvent{true, NameOfSlot(returning->index)});
      away_.erase(returning);
      continue;
    }
    const PlugEvent event = timeline_[next_++];
    // Whatever the slot's device was doing, restarting included, ends with it.
    away_.erase(std::remove_if(away_.begin(), away_.end(),
                               [&](const Away& away) { return away.slot == event.slot; }),
                away_.end());
    // An arrival in an occupied slot first unplugs what is there, so watchers see a departure
    // followed by an arrival and old handles go stale.
    if (drives_[static_cast<std::size_t>(event.slot)].present) UnplugLocked(event.slot);
    if (!event.arrive) continue;
    Drive& drive = drives_[static_cast<std::size_t>(event.slot)];
    for (const auto& [slot, device] : plugged_) {
      if (slot != event.slot) continue;
      Drive fresh = device;  // a new plugging: counts, revision and restart start again
      // The slot's records are carried over into the new device, so RequestsOn lists what was sent
      // before and after the plugging together.
      fresh.requests = std::move(drive.requests);
      fresh.volumeRequests = std::move(drive.volumeRequests);
      drive = std::move(fresh);
    }
    drive.present = true;
    bus_.push_back(BusEvent{true, NameOfSlot(event.slot)});
  }
}

std::chrono::steady_clock::time_point Machine::NextChangeLocked() const {
  // The largest time point stands for "nothing planned"; WaitForBusEvents takes the smaller of
  // this and its deadline.
  auto next = std::chrono::steady_clock::time_point::max();
  if (next_ < timeline_.size()) next = start_ + std::chrono::milliseconds(timeline_[next_].atMs);
  for (const Away& away : away_) {
    if (away.returns) next = std::min(next, away.back);
  }
  return next;
}

void Machine::StartTimeline(std::vector<PlugEvent> events) {
  std::lock_guard<std::mutex> lock(mutex_);
  // AdvanceLocked looks only at the next event, so the list has to be in time order. The stable
  // sort keeps events of the same millisecond in the order given, such as a removal followed by an
  // arrival.
  std::stable_sort(events.begin(), events.end(),
                   [](const PlugEvent& a, const PlugEvent& b) { return a.atMs < b.atMs; });
  plugged_.clear();
  for (const PlugEvent& event : events) {
    // Only a slot's first event decides how it starts. If that is an arrival the slot is emptied
    // now; if it is a removal the device is there from the beginning. Later events of the slot are
    // skipped, or the copy would be taken from an emptied slot.
    const bool known = std::any_of(plugged_.begin(), plugged_.end(),
                                   [&](const auto& entry) { return entry.first == event.slot; });
    if (known) continue;
    // Copied before the slot may be cleared below. Each later arrival is made from this copy, so
    // it has to hold the device as it was set up.
    Drive device = drives_[static_cast<std::size_t>(event.slot)];
    device.present = true;
    plugged_.emplace_back(event.slot, device);
    // Plugged in later: not there before its first arrival.
    if (event.arrive) drives_[static_cast<std::size_t>(event.slot)] = Drive{};
  }
  timeline_ = std::move(events);
  next_ = 0;
  // The atMs values count from this moment, not from the last reset.
  start_ = std::chrono::steady_clock::now();
}

std::vector<int> Machine::DiskNumbers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int> numbers;
  for (int slot = kLetterSlots; slot < kDeviceSlots; ++slot) {
    // Includes disks that are absent right now but belong to the timeline or are restarting, so
    // the list does not depend on the moment of asking.
    const bool declared = drives_[static_cast<std::size_t>(slot)].present ||
                          std::any_of(plugged_.begin(), plugged_.end(),
                                      [&](const auto& entry) { return entry.first == slot; }) ||
                          std::any_of(away_.begin(), away_.end(),
                                      [&](const Away& away) { return away.slot == slot; });
    if (declared) numbers.push_back(slot - kLetterSlots);
  }
  return numbers;
}

std::vector<std::string> Machine::PresentDevices(std::size_t& cursor) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked();
  // List and cursor are taken under the same lock. Passing this cursor to WaitForBusEvents then
  // brings exactly the changes made after the list, none missed and none twice.
  cursor = bus_.size();
  std::vector<std::string> names;
  for (int slot = 0; slot < kDeviceSlots; ++slot) {
    if (drives_[static_cast<std::size_t>(slot)].present) names.push_back(NameOfSlot(slot));
  }
  return names;
}

std::vector<BusEvent> Machine::WaitForBusEvents(std::size_t& cursor,
                                                std::chrono::steady_clock::time_point deadline,
                                                const std::atomic<bool>& woken) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    AdvanceLocked();
    if (cursor > bus_.size()) cursor = bus_.size();  // the machine was reset meanwhile
    // Waiting events are handed over before woken or the deadline is looked at, so even a call
    // whose deadline has passed still collects what has happened.
    if (cursor < bus_.size()) {
      std::vector<BusEvent> events(bus_.begin() + static_cast<std::ptrdiff_t>(cursor), bus_.end());
      cursor = bus_.size();
      return events;
    }
    // The flag is read with the mutex held. Whoever wants to end the wait sets it first and then
    // calls WakeBusWaiters; in the other order a waiter could wake, find it false and go back to
    // sleep.
    if (woken || std::chrono::steady_clock::now() >= deadline) return {};
    // Waits no longer than the next planned change, because nobody sends a notification when
    // simulated time runs on. The loop looks at everything again afterwards, so a wake-up without
    // cause does no harm.
    busChanged_.wait_until(lock, std::min(deadline, NextChangeLocked()));
  }
}

void Machine::WakeBusWaiters() {
  // Taking the mutex keeps the notification from falling between a waiter's look at its flag and
  // the start of its wait, where it would be lost.
  std::lock_guard<std::mutex> lock(mutex_);
  busChanged_.notify_all();
}

// ---- Machine: the kernel side -----------------------------------------------------

DWORD Machine::AnswerGetLogicalDrives() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("GetLogicalDrives");
  AdvanceLocked();
  if (maskOverridden_) return mask_;
  // Bit 0 is A:. The demo drives C:, D: and E: give 4 + 8 + 16 = 0x1C. PhysicalDrive slots have no
  // bit.
  DWORD mask = 0;
  for (std::size_t i = 0; i < kLetterSlots; ++i) {
    if (drives_[i].present) mask |= DWORD{1} << i;
  }
  return mask;
}

UINT Machine::AnswerGetDriveType(LPCSTR rootPathName) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked();
  const std::string root = rootPathName != nullptr ? rootPathName : "(null)";
  std::string withoutSlash = root;
  int index = -1;
  // A root path needs its backslash: "E:\" gives the type of the drive, while "E:" and a null
  // pointer leave index at -1 and give DRIVE_NO_ROOT_DIR.
  if (!withoutSlash.empty() && withoutSlash.back() == '\\') {
    withoutSlash.pop_back();
    index = LetterOfPath(withoutSlash, "");
  }
  const UINT type = index >= 0 && drives_[static_cast<std::size_t>(index)].present
                        ? drives_[static_cast<std::size_t>(index)].type
                        : UINT{DRIVE_NO_ROOT_DIR};
  calls_.push_back("GetDriveTypeA " + root + " -> " + std::to_string(type));
  return type;
}

HANDLE Machine::AnswerCreateFile(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                 LPSECURITY_ATTRIBUTES securityAttributes,
                                 DWORD creationDisposition, DWORD flagsAndAttributes,
                                 HANDLE templateFile) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string path = fileName != nullptr ? fileName : "(null)";
  // Recorded before any check, so OpenedPaths also holds the opens that were refused.
  openedPaths_.push_back(path);
  AdvanceLocked();
  // Opened for no access, a device answers the storage queries only, as on Windows,
  // where that open needs no administrator rights.
  const bool queryOnly = desiredAccess == 0;
  const std::string wrong =
      WrongOpenArguments(queryOnly ? kVolumeAccess : desiredAccess, shareMode, securityAttributes,
                         creationDisposition, flagsAndAttributes, templateFile);
  if (!wrong.empty()) {
    // A volume opened any other way cannot carry the pass-through requests.
    calls_.push_back("CreateFileA " + path + " [" + wrong + "] -> INVALID_HANDLE_VALUE");
    unexpected_.push_back("CreateFileA " + path + " with " + wrong);
    return INVALID_HANDLE_VALUE;
  }
  const int index = SlotOfPath(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  const Drive* drive = index >= 0 ? &drives_[static_cast<std::size_t>(index)] : nullptr;
  // An unknown path and an absent drive look the same to the caller. A drive set to error 5
  // refuses a normal open but lets a query-only one through; any other open error stops both.
  if (drive == nullptr || !drive->present)
    NoteFailure(2);  // ERROR_FILE_NOT_FOUND
  else if (drive->openError != 0 && !(queryOnly && drive->openError == kAccessDenied))
    NoteFailure(drive->openError);
  else
    handle = Issue(index, queryOnly);
  // Logged after Issue, so that the line can show the name of the new handle.
  calls_.push_back("CreateFileA " + path + (queryOnly ? " [query only]" : "") + " -> " +
                   HandleNameLocked(handle));
  return handle;
}

BOOL Machine::AnswerCloseHandle(HANDLE object) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string name = HandleNameLocked(object);
  // Reported as unexpected, so closing a handle twice shows up in Unmet.
  if (!IsOpen(object)) {
    calls_.push_back("CloseHandle " + name + " -> FALSE");
    unexpected_.push_back("CloseHandle of a handle that is not open: " + name);
    return FALSE;
  }
  // The drive is not told. A volume lock held through this handle lapses because each use of
  // lockedBy by another handle, and VolumeLocked, also asks whether that handle is still open.
  issued_[static_cast<std::size_t>(IssuedIndex(object))].open = false;
  closed_.push_back(object);
  calls_.push_back("CloseHandle " + name);
  return TRUE;
}

// For calls that no device would get to see. Returning FALSE lets callers write "return
// Refuse(...)", and the entry in unexpected_ brings the refusal into Unmet. The caller holds the
// mutex.
BOOL Machine::Refuse(HANDLE device, const std::string& reason) {
  NoteFailure(87);  // ERROR_INVALID_PARAMETER, as a port driver refuses a malformed block
  const std::string name = HandleNameLocked(device);
  calls_.push_back("DeviceIoControl " + name + " rejected: " + reason + " -> FALSE");
  unexpected_.push_back("rejected request on " + name + ": " + reason);
  return FALSE;
}

namespace {

// The volume requests of the file system control codes, as the platform numbers them.
constexpr DWORD kLockVolume = 0x00090018;
constexpr DWORD kUnlockVolume = 0x0009001C;
constexpr DWORD kDismountVolume = 0x00090020;

// Also serves as the test for a volume request: AnswerDeviceIoControl sends on only codes that
// have a name here, so AnswerVolumeRequest can use the result without checking for null.
const char* VolumeRequestName(DWORD ioControlCode) {
  switch (ioControlCode) {
    case kLockVolume: return "FSCTL_LOCK_VOLUME";
    case kUnlockVolume: return "FSCTL_UNLOCK_VOLUME";
    case kDismountVolume: return "FSCTL_DISMOUNT_VOLUME";
  }
  return nullptr;
}

}  // namespace

void Machine::SetInUse(char letter, bool inUse) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (index < 0 || index >= 26) throw std::invalid_argument("drive letter out of range");
  if (!drives_[static_cast<std::size_t>(index)].present) AddDriveLocked(index, DRIVE_REMOVABLE, 0);
  drives_[static_cast<std::size_t>(index)].inUse = inUse;
}

// Done requests appear by name, failed ones with " -> failed" added. Requests on a stale or
// query-only handle are missing here and appear only in the call log. A character that is no
// letter gives an empty list.
std::vector<std::string> Machine::VolumeRequestsOn(char letter) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (index < 0 || index >= 26) return {};
  return drives_[static_cast<std::size_t>(index)].volumeRequests;
}

bool Machine::VolumeLocked(char letter) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (index < 0 || index >= 26) return false;
  const Drive& drive = drives_[static_cast<std::size_t>(index)];
  // lockedBy keeps its value when the handle is closed, so it counts as a lock only while that
  // handle is open.
  return drive.lockedBy != nullptr && IsOpen(drive.lockedBy);
}

// A lock succeeds on a volume no other program uses and no other handle holds; a
// dismount needs the lock (the tool always locks first); an unlock, the lock's handle.
BOOL Machine::AnswerVolumeRequest(HANDLE device, DWORD ioControlCode, LPDWORD bytesReturned) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsOpen(device)) return Refuse(device, "handle not open");
  const IssuedHandle& issued = issued_[static_cast<std::size_t>(IssuedIndex(device))];
  if (issued.stale || issued.queryOnly) {
    // A handle of a device unplugged leads nowhere: it never locks the next plugging.
    calls_.push_back("DeviceIoControl " + HandleNameLocked(device) + " " +
                     VolumeRequestName(ioControlCode) + " -> FALSE, " +
                     (issued.stale ? "device gone" : "query only"));
    if (bytesReturned != nullptr) *bytesReturned = 0;
    NoteFailure(issued.stale ? kErrorDeviceNotConnected : 5);
    return FALSE;
  }
  Drive& drive = drives_[static_cast<std::size_t>(
      issued_[static_cast<std::size_t>(IssuedIndex(device))].slot)];
  // The handle that holds the lock may ask for it again and succeeds; only another handle that is
  // still open stands in the way.
  const bool heldByOther =
      drive.lockedBy != nullptr && drive.lockedBy != device && IsOpen(drive.lockedBy);
  uint32_t error = 0;
  switch (ioControlCode) {
    case kLockVolume:
      if (drive.inUse || heldByOther)
        error = 5;  // ERROR_ACCESS_DENIED
      else
        drive.lockedBy = device;
      break;
    // A dismount changes nothing in the simulated drive; it is only checked and recorded.
    case kDismountVolume:
      if (drive.lockedBy != device) error = 5;
      break;
    // Only the three named codes get this far, so what is left is the unlock.
    default:  // unlock
      if (drive.lockedBy != device)
        error = 158;  // ERROR_NOT_LOCKED
      else
        drive.lockedBy = nullptr;
      break;
  }
  const std::string name = VolumeRequestName(ioControlCode);
  drive.volumeRequests.push_back(error == 0 ? name : name + " -> failed");
  calls_.push_back("DeviceIoControl " + HandleNameLocked(device) + " " + name + " -> " +
                   (error == 0 ? std::string("done") : "FALSE, error " + std::to_string(error)));
  if (bytesReturned != nullptr) *bytesReturned = 0;
  if (error != 0) {
    NoteFailure(error);
    return FALSE;
  }
  return TRUE;
}

// Works in two parts. Under the lock it checks the call, decides the answer and records
// everything; after that it runs the hook, waits out the latency and fills the caller's buffers
// without the lock. What the second part needs is therefore copied into the locals declared first.
BOOL Machine::AnswerDeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                    DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                                    LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  const DWORD structSize = sizeof(SCSI_PASS_THROUGH_DIRECT);
  SCSI_PASS_THROUGH_DIRECT sptd;
  Answer answer;
  unsigned latencyMs = 0;
  std::function<void(char, int)> arrived;  // a copy, called outside the lock
  char arrivedLetter = 0;
  int arrivedNumber = 0;
  // Volume requests and storage queries are sent on before the lock is taken, since their methods
  // lock the same mutex themselves.
  if (VolumeRequestName(ioControlCode) != nullptr)
    return AnswerVolumeRequest(device, ioControlCode, bytesReturned);
  if (ioControlCode == IOCTL_STORAGE_QUERY_PROPERTY ||
      ioControlCode == IOCTL_STORAGE_GET_DEVICE_NUMBER)
    return AnswerStorageQuery(device, ioControlCode, inBuffer, inBufferSize, outBuffer,
                              outBufferSize, bytesReturned);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The timeline moves on by itself: a device unplugged while nobody lists the drives
    // (a flash, not a station) is gone for the next command all the same.
    AdvanceLocked();
    if (!IsOpen(device)) return Refuse(device, "handle not open");
    if (issued_[static_cast<std::size_t>(IssuedIndex(device))].stale) {
      // Its device restarted: the handle leads nowhere, as a handle of a device unplugged.
      calls_.push_back("DeviceIoControl " + HandleNameLocked(device) + " -> FALSE, device gone");
      if (bytesReturned != nullptr) *bytesReturned = 0;
      NoteFailure(kErrorDeviceNotConnected);
      return FALSE;
    }
    if (ioControlCode != IOCTL_SCSI_PASS_THROUGH_DIRECT)
      return Refuse(device, "control code " + HexNumber(ioControlCode, 8));
    if (issued_[static_cast<std::size_t>(IssuedIndex(device))].queryOnly) {
      // Pass-through needs a handle opened for reading and writing.
      calls_.push_back("DeviceIoControl " + HandleNameLocked(device) + " -> FALSE, query only");
      if (bytesReturned != nullptr) *bytesReturned = 0;
      NoteFailure(5);  // ERROR_ACCESS_DENIED
      return FALSE;
    }
    // Both buffers must hold the whole structure: it is copied from the first below and to the
    // second at the end.
    if (inBuffer == nullptr || inBufferSize < structSize)
      return Refuse(device, "input buffer of " + std::to_string(inBufferSize) + " bytes");
    if (outBuffer == nullptr || outBufferSize < structSize)
      return Refuse(device, "output buffer of " + std::to_string(outBufferSize) + " bytes");

    // Working on a copy lets the caller pass the same buffer for input and output: writing sense
    // data or the reply can't change the values still being read.
    std::memcpy(&sptd, inBuffer, sizeof sptd);
    const std::string rejection = RejectionOf(sptd, outBufferSize, bytesReturned, overlapped);
    if (!rejection.empty()) return Refuse(device, rejection);

    Request request;
    request.handle = device;
    request.ioControlCode = ioControlCode;
    const uint8_t* in = static_cast<const uint8_t*>(inBuffer);
    request.block.assign(in, in + inBufferSize);
    std::memcpy(request.cdb.data(), sptd.Cdb, request.cdb.size());
    request.cdbLength = sptd.CdbLength;
    request.dataIn = sptd.DataIn;
    request.dataLength = sptd.DataTransferLength;
    request.dataBuffer = sptd.DataBuffer;
    if (sptd.DataIn == SCSI_IOCTL_DATA_OUT && sptd.DataTransferLength > 0) {
      const uint8_t* data = static_cast<const uint8_t*>(sptd.DataBuffer);
      // The payload is copied now, because the caller may reuse its buffer as soon as the call
      // returns.
      request.data.assign(data, data + sptd.DataTransferLength);
    }
    const std::string described = request.Describe();
    const int slot = issued_[static_cast<std::size_t>(IssuedIndex(device))].slot;
    const char letter = slot < kLetterSlots ? static_cast<char>('A' + slot) : '\0';
    Drive& drive = drives_[static_cast<std::size_t>(slot)];
    answer = scripted_ ? NextAnswer(described) : DeviceAnswer(drive, request);
    // Read here because LeaveLocked, further down, may empty the drive.
    latencyMs = drive.behaviour.latencyMs;
    calls_.push_back("DeviceIoControl " + HandleNameLocked(device) + " " + described + " -> " +
                     OutcomeText(answer));
    // The size before the push is the position the request is about to get, so this line has to
    // stay ahead of the next one.
    drive.requests.push_back(requests_.size());
    requests_.push_back(std::move(request));

    maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
    if (IsDownloadCommand(sptd.Cdb[0])) {
      arrived = arrivalHook_;
      arrivedLetter = letter;
      // Counts in script mode too, unlike downloadCommands, which only DeviceAnswer advances.
      arrivedNumber = ++drive.downloadsArrived;
    }
    // Has to follow the recording above: UnplugLocked moves the slot's records on and replaces the
    // drive that the reference points to. The last command of an update is thus answered normally,
    // and only the next use of the handle finds the device gone.
    if (drive.leaving) LeaveLocked(slot);  // once its answer is decided
  }
  // Called without the lock, so the hook may itself call methods of the machine.
  if (arrived) arrived(arrivedLetter, arrivedNumber);
  // The device takes its time on its own: the machine answers other devices meanwhile.
  if (latencyMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --inFlight_;
  }

  // The rest touches only the caller's buffers.
  uint8_t* out = static_cast<uint8_t*>(outBuffer);
  // Without sense data the count is the size of the structure. With it the count reaches to the
  // end of the sense bytes: 18 bytes at offset 56 give 74.
  DWORD returned = structSize;
  if (!answer.sense.empty() && sptd.SenseInfoLength > 0) {
    // The shorter of the two lengths is copied, so sense data longer than the caller's area is
    // cut. RejectionOf has already made sure that the area lies inside the output buffer.
    const std::size_t senseLength = answer.sense.size() < sptd.SenseInfoLength
                                        ? answer.sense.size()
                                        : std::size_t{sptd.SenseInfoLength};
    std::memcpy(out + sptd.SenseInfoOffset, answer.sense.data(), senseLength);
    returned = sptd.SenseInfoOffset + static_cast<DWORD>(senseLength);
  }
  if (answer.outcome == Outcome::CallFails) {
    // Nothing else comes back from a failed call; a count of 0, not left alone.
    *bytesReturned = 0;
    NoteFailure(answer.error);
    return FALSE;
  }
  // As a buffered request, the output buffer receives the structure back with the
  // device's status and, for a read, the count of bytes moved.
  SCSI_PASS_THROUGH_DIRECT reply = sptd;
  reply.ScsiStatus = answer.status;
  if (sptd.DataIn == SCSI_IOCTL_DATA_IN && sptd.DataTransferLength > 0) {
    // A short read is reported and not filled up: 36 bytes of INQUIRY data for a request of 255
    // set DataTransferLength to 36 and leave the rest of the buffer as it was. For a write the
    // count stays as sent.
    const std::size_t moved = answer.readData.size() < sptd.DataTransferLength
                                  ? answer.readData.size()
                                  : std::size_t{sptd.DataTransferLength};
    if (moved > 0) std::memcpy(sptd.DataBuffer, answer.readData.data(), moved);
    reply.DataTransferLength = static_cast<ULONG>(moved);
  }
  std::memcpy(out, &reply, sizeof reply);
  if (answer.outcome != Outcome::ByteCountUnset) *bytesReturned = returned;
  return TRUE;
}

// The storage class's answers: the device descriptor (removable medium, bus) and the
// disk number. A disk without a letter is PhysicalDriveN, disk N; a drive letter's
// volume lies on a disk of its own, numbered past the PhysicalDrive slots (128 + the
// letter's index), so it is never taken for one of them. Remote and RAM drives have no
// storage device: the queries fail with ERROR_INVALID_FUNCTION.
BOOL Machine::AnswerStorageQuery(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                 DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                                 LPDWORD bytesReturned) {
  // Answered from the drive's type alone: the script and the default answer are not asked, and a
  // query-only handle is good enough.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsOpen(device)) return Refuse(device, "handle not open");
  if (bytesReturned == nullptr) return Refuse(device, "no bytes-returned count");
  *bytesReturned = 0;
  const IssuedHandle& issued = issued_[static_cast<std::size_t>(IssuedIndex(device))];
  const bool descriptor = ioControlCode == IOCTL_STORAGE_QUERY_PROPERTY;
  const std::string line =
      "DeviceIoControl " + HandleNameLocked(device) +
      (descriptor ? " IOCTL_STORAGE_QUERY_PROPERTY" : " IOCTL_STORAGE_GET_DEVICE_NUMBER");
  // Unlike Refuse this adds nothing to unexpected_: a query the device can't answer is an ordinary
  // result and does not appear in Unmet.
  auto fail = [&](uint32_t error, const std::string& why) {
    calls_.push_back(line + " -> FALSE, " + why);
    NoteFailure(error);
    return FALSE;
  };
  if (issued.stale) return fail(kErrorDeviceNotConnected, "device gone");
  const Drive& drive = drives_[static_cast<std::size_t>(issued.slot)];
  if (drive.type != DRIVE_REMOVABLE && drive.type != DRIVE_FIXED && drive.type != DRIVE_CDROM)
    return fail(1, "no storage device");  // ERROR_INVALID_FUNCTION
  // CD-ROM drives count as removable too, and so are reported on the USB bus.
  const bool removable = drive.type != DRIVE_FIXED;
  if (descriptor) {
    STORAGE_PROPERTY_QUERY query{};
    if (inBuffer == nullptr || inBufferSize < sizeof query)
      return Refuse(device, "property query of " + std::to_string(inBufferSize) + " bytes");
    std::memcpy(&query, inBuffer, sizeof query);
    if (query.PropertyId != StorageDeviceProperty || query.QueryType != PropertyStandardQuery)
      return fail(1, "property not answered");
    STORAGE_DEVICE_DESCRIPTOR answer{};
    answer.Version = sizeof answer;
    answer.Size = sizeof answer;
    answer.DeviceType = drive.type == DRIVE_CDROM ? 0x05 : 0x00;
    answer.RemovableMedia = removable ? 1 : 0;
    answer.BusType = removable ? BusTypeUsb : BusTypeSata;
    // Eight bytes hold Version and Size, 4 each. A caller may ask with just those, read the full
    // length from Size and ask again with a larger buffer.
    if (outBuffer == nullptr || outBufferSize < 8) return fail(122, "buffer too small");
    // A buffer between 8 bytes and the full size gets the start of the descriptor, and the byte
    // count says how much.
    const DWORD size = std::min<DWORD>(outBufferSize, sizeof answer);
    std::memcpy(outBuffer, &answer, size);
    *bytesReturned = size;
    calls_.push_back(line + " -> " + (removable ? "removable" : "fixed") + ", bus " +
                     (removable ? "USB" : "SATA"));
    return TRUE;
  }
  STORAGE_DEVICE_NUMBER number{};
  if (outBuffer == nullptr || outBufferSize < sizeof number) return fail(122, "buffer too small");
  number.DeviceType = drive.type == DRIVE_CDROM ? 0x02u : FILE_DEVICE_DISK;  // FILE_DEVICE_CD_ROM
  const bool disk = issued.slot >= kLetterSlots;
  // PhysicalDrive3 is disk 3, partition 0, the whole disk. E: is disk kDiskSlots + 4, partition 1.
  number.DeviceNumber =
      static_cast<DWORD>(disk ? issued.slot - kLetterSlots : kDiskSlots + issued.slot);
  number.PartitionNumber = disk ? 0 : 1;
  std::memcpy(outBuffer, &number, sizeof number);
  *bytesReturned = sizeof number;
  calls_.push_back(line + " -> disk " + std::to_string(number.DeviceNumber) + " partition " +
                   std::to_string(number.PartitionNumber));
  return TRUE;
}

int Machine::AnswerMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Null pointers become empty strings, as std::string can't be built from null.
  MessageBox box{text != nullptr ? text : "", caption != nullptr ? caption : "", type,
                 owner != nullptr};
  std::string line = "MessageBoxA " + box.text + " | " + box.caption;
  // Only what differs from a plain OK box without an owner is added to the log line, so an
  // ordinary box is logged as its text and caption alone.
  std::string unusual;
  if (box.hasOwner) unusual = "owner";
  if (type != MB_OK)
    unusual += (unusual.empty() ? "" : ", ") + std::string("type ") + HexNumber(type, 2);
  if (!unusual.empty()) line += " [" + unusual + "]";
  std::function<void(const MessageBox&)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(line);
    boxes_.push_back(box);
    // A copy, called outside the lock: the hook may look at the machine or replace itself.
    hook = hook_;
  }
  // Runs before the call returns, while the caller is still held up as by a real box. Every box is
  // then answered with OK, whatever buttons its type asks for.
  if (hook) hook(box);
  return kIdOk;
}

}  // namespace sim
