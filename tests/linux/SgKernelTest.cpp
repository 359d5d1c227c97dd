// The "linux-sg" kernel table under the real transport, vendor commands and update
// sequence, with the SG_IO stand-in in place of the driver and a temporary file as
// the device node.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SgDriverStandIn.h"
#include "SysfsTree.h"
#include "engine/uUpdate.h"
#include "firmware/uCmd.h"
#include "firmware/uSCSI.h"
#include "platform/WinApi.h"
#include "platform/linux/SgKernel.h"
#include "platform/vcl/Classes.h"

namespace {

using platform::CallFailure;
using platform::FailureKind;
using sgtest::SgDriverStandIn;
using sgtest::SgReply;

// This program's calls go to the SG_IO table, as updatefw's do on real devices.
const bool kSgKernelChosen = [] {
  // The call sits in the initializer of a namespace-scope constant so that it runs before the
  // tests do. From then on CreateFileA, CloseHandle and the vendor commands used below go through
  // this table. TheOtherCallsOfTheTable checks the choice by the name of the current kernel.
  platform::UseKernel(linuxsg::SgKernel());
  return true;
}();

// Values for the host_status field. EachOutcomeOfARequest expects each of these back under its
// name, while a value without a name, such as 0x3F, comes back as a number: "host 0x3F".
constexpr uint16_t kDidNoConnect = 0x01, kDidBusBusy = 0x02, kDidTimeOut = 0x03,
                   kDidBadTarget = 0x04, kDidError = 0x07, kDidReset = 0x08;
// Values for the driver_status field, which combines a DRIVER_ code with a SUGGEST_ flag: 0x04 |
// 0x20 is reported as "DRIVER_ERROR|SUGGEST_ABORT". DRIVER_SENSE alone is no failure, as
// AnswerIsWrittenWithinTheOutputBuffer shows: the call there succeeds with it set.
constexpr uint16_t kDriverError = 0x04, kDriverTimeout = 0x06, kDriverSense = 0x08,
                   kSuggestAbort = 0x20;

// Test data in which neighbouring bytes differ, so that a shifted, shortened or missing copy
// shows. Pattern(3, 0x70) is 70 77 7E. The cast wraps at 256, and because 7 is odd no value
// repeats within 256 bytes; longer data repeats with that period.
std::vector<uint8_t> Pattern(std::size_t n, uint8_t first) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
  return bytes;
}

// Compares raw memory and reports the first byte that differs, with its offset, which points to
// the header field at fault. Padding bytes count too, so both sides must have them set to known
// values.
std::string FirstDifference(const void* actual, const void* expected, std::size_t size) {
  const uint8_t* a = static_cast<const uint8_t*>(actual);
  const uint8_t* e = static_cast<const uint8_t*>(expected);
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != e[i])
      return "offset " + std::to_string(i) + ": " + std::to_string(a[i]) + ", expected " +
             std::to_string(e[i]);
  }
  return "";
}

// A temporary file stands for the device node: it opens and closes like one, and the
// stand-in answers the requests made on it.
class SgKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standIn().Reset();
    linuxsg::SetIoctlForTesting(&SgDriverStandIn::Ioctl);
    node_ = folder_.path() + "/sg1";
    sysfstree::WriteFile(node_, "");
    device = CreateFileA(node_.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // A fatal failure here skips the test body, but gtest still runs TearDown, which is why
    // TearDown checks the handle before closing it.
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
  }
  // Closes the handle unless the test has already done so and set it to INVALID_HANDLE_VALUE. The
  // test functions for ioctl and open are taken out again, so that none of them stays in place for
  // the next test.
  void TearDown() override {
    if (device != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(device));
    }
    // Makes leftover script rows and unexpected requests fail a test that does not look at them
    // itself. Reset() clears the list, so for a test that resets in a loop this covers only the
    // last pass.
    EXPECT_EQ(standIn().Unmet(), std::vector<std::string>{});
    linuxsg::SetIoctlForTesting(nullptr);
    linuxsg::SetOpenForTesting(nullptr);
  }

  static SgDriverStandIn& standIn() { return SgDriverStandIn::Instance(); }
  // The handle is the file descriptor's number stored in a pointer-sized value, not a pointer to
  // anything. The cast goes through intptr_t because a pointer may be wider than an int.
  int fd() const { return static_cast<int>(reinterpret_cast<intptr_t>(device)); }
  const std::string& node() const { return node_; }

  // ADD_FAILURE does not stop the test, so a reference must be returned even when the count is
  // wrong. The static empty request outlives the call, and its null cmdp then stops
  // EachDataPhaseBecomesOneExactSgIoHeader at its ASSERT. A reference into the recorded requests
  // is good only until the next Reset().
  const sgtest::SgRequest& OnlyRequest() const {
    if (standIn().Requests().size() != 1) {
      ADD_FAILURE() << "expected one request, got " << standIn().Requests().size();
      static const sgtest::SgRequest none;
      return none;
    }
    return standIn().Requests().front();
  }

  HANDLE device = INVALID_HANDLE_VALUE;

 private:
  sysfstree::TempFolder folder_;
  std::string node_;
};

// The three data phases the program uses, each header compared byte by byte with the
// one the driver must get: only the named fields set, the caller's buffer handed on
// in place, the time-out in milliseconds.
TEST_F(SgKernelTest, EachDataPhaseBecomesOneExactSgIoHeader) {
  const std::array<uint8_t, 16> writeCdb = {0xD1, 0x1F};
  const std::array<uint8_t, 16> noDataCdb = {0xDF};
  const std::array<uint8_t, 16> inquiryCdb = {0x12, 0x00, 0x00, 0x00, 0x24};
  const std::vector<uint8_t> block = Pattern(4096, 0x3C);
  const std::vector<uint8_t> inquiry = Pattern(36, 0x40);
  std::vector<uint8_t> readBuffer(36, 0);

  // The rows hold references and pointers to the arrays above, not copies, so those must outlive
  // the table. The buffer column is the very address expected in dxferp: equal contents at another
  // address would fail.
  struct Case {
    const char* name;
    const std::array<uint8_t, 16>& cdb;
    uint8_t* inBuffer;
    int32_t inLen;
    const uint8_t* outBuffer;
    int32_t outLen;
    int direction;
    unsigned length;
    const void* buffer;
  };
  const Case cases[] = {
      {"write of 4096 bytes", writeCdb, nullptr, 0, block.data(), 4096, SG_DXFER_TO_DEV, 4096,
       block.data()},
      {"no data", noDataCdb, nullptr, 0, nullptr, 0, SG_DXFER_NONE, 0, nullptr},
      {"INQUIRY of 36 bytes", inquiryCdb, readBuffer.data(), 36, nullptr, 0, SG_DXFER_FROM_DEV, 36,
       readBuffer.data()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standIn().Reset();
    standIn().Expect(
        {{"", c.direction == SG_DXFER_FROM_DEV ? SgReply::Read(inquiry) : SgReply::Good()}});
    PassThroughResult result;

    EXPECT_TRUE(ScsiPassThrough(device, c.cdb.data(), c.inBuffer, c.inLen, c.outBuffer, c.outLen,
                                nullptr, &result));

    const sgtest::SgRequest& request = OnlyRequest();
    EXPECT_EQ(request.fd, fd());
    EXPECT_EQ(request.cdb, std::vector<uint8_t>(c.cdb.begin(), c.cdb.end()));
    // Both pointers are copied into the expected header below, so that comparison cannot notice a
    // null one. They have to be checked here.
    ASSERT_NE(request.header.cmdp, nullptr);
    ASSERT_NE(request.header.sbp, nullptr);
    // memset rather than an initializer, because the comparison covers the whole structure:
    // padding must be zero as well, and so must the fields not named below, such as flags and
    // iovec_count.
    sg_io_hdr_t expected;
    std::memset(&expected, 0, sizeof expected);
    expected.interface_id = 'S';
    expected.dxfer_direction = c.direction;
    expected.cmd_len = 16;
    expected.mx_sb_len = 32;
    expected.dxfer_len = c.length;
    expected.dxferp = const_cast<void*>(c.buffer);
    expected.cmdp = request.header.cmdp;  // the transport's block: only its bytes are known
    expected.sbp = request.header.sbp;
    expected.timeout = 4000000;  // 4000 s
    EXPECT_EQ(FirstDifference(&request.header, &expected, sizeof expected), "");
    if (c.direction == SG_DXFER_TO_DEV) {
      EXPECT_EQ(request.data, block);
    }
    EXPECT_TRUE(result.callSucceeded);
    EXPECT_TRUE(result.byteCountSet);
    EXPECT_EQ(result.scsiStatus, 0);
  }
  // The header check only proves that the right address was passed on. This proves that the 36
  // bytes of the read, the last row, arrived in the caller's buffer.
  EXPECT_EQ(readBuffer, inquiry);
}

// Every way a request can come back, through a vendor command: its failed flag, what
// the transport reports, and the failure the platform noted.
TEST_F(SgKernelTest, EachOutcomeOfARequest) {
  const std::vector<uint8_t> senseData = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24};
  std::vector<uint8_t> senseArea = senseData;
  // The answer carries 13 sense bytes and the result holds 32. The other 19 must read as zero, so
  // the expected value is padded in the same way.
  senseArea.resize(32, 0);
  const std::vector<uint8_t> noSense(32, 0);
  std::vector<uint8_t> fullSense = Pattern(32, 0x70);
  std::vector<uint8_t> afterTimeout = senseData;
  afterTimeout.resize(32, 0);

  // A SCSI status and an adapter error in one answer. The adapter error decides, so the call
  // counts as failed, yet the status 0x02 and the sense bytes must still reach the result.
  SgReply senseWithHostError = SgReply::Status(0x02, senseData);
  senseWithHostError.host = kDidError;

  // failedFlag and callSucceeded answer different questions. For BUSY the device did reply, so the
  // call succeeded while the command is flagged as failed: 1 and true. For DID_NO_CONNECT or an
  // errno there is no valid reply: 1 and false. Only GOOD gives 0.
  struct Case {
    const char* name;
    SgReply reply;
    int failedFlag;
    bool callSucceeded;
    uint8_t scsiStatus;
    std::vector<uint8_t> sense;
    FailureKind kind;
    std::string codeName;
    std::string adapterStatus;
  };
  const Case cases[] = {
      {"GOOD", SgReply::Good(), 0, true, 0x00, noSense, FailureKind::None, "", ""},
      {"CHECK CONDITION with sense", SgReply::Status(0x02, senseData), 1, true, 0x02, senseArea,
       FailureKind::None, "", ""},
      {"all 32 sense bytes reach the block", SgReply::Status(0x02, fullSense), 1, true, 0x02,
       fullSense, FailureKind::None, "", ""},
      {"BUSY", SgReply::Status(0x08), 1, true, 0x08, noSense, FailureKind::None, "", ""},
      {"RESERVATION CONFLICT", SgReply::Status(0x18), 1, true, 0x18, noSense, FailureKind::None, "",
       ""},
      {"host DID_NO_CONNECT", SgReply::Adapter(kDidNoConnect, 0), 1, false, 0, noSense,
       FailureKind::NoDevice, "", "DID_NO_CONNECT"},
      {"host DID_TIME_OUT", SgReply::Adapter(kDidTimeOut, 0), 1, false, 0, noSense,
       FailureKind::TimedOut, "", "DID_TIME_OUT"},
      {"driver DRIVER_TIMEOUT", SgReply::Adapter(0, kDriverTimeout), 1, false, 0, noSense,
       FailureKind::TimedOut, "", "DRIVER_TIMEOUT"},
      {"host DID_BUS_BUSY", SgReply::Adapter(kDidBusBusy, 0), 1, false, 0, noSense,
       FailureKind::Other, "", "DID_BUS_BUSY"},
      {"host DID_BAD_TARGET", SgReply::Adapter(kDidBadTarget, 0), 1, false, 0, noSense,
       FailureKind::Other, "", "DID_BAD_TARGET"},
      {"host DID_RESET", SgReply::Adapter(kDidReset, 0), 1, false, 0, noSense, FailureKind::Other,
       "", "DID_RESET"},
      {"host DID_ERROR with sense", senseWithHostError, 1, false, 0x02, senseArea,
       FailureKind::Other, "", "DID_ERROR, DRIVER_SENSE"},
      {"driver DRIVER_ERROR|SUGGEST_ABORT", SgReply::Adapter(0, kDriverError | kSuggestAbort), 1,
       false, 0, noSense, FailureKind::Other, "", "DRIVER_ERROR|SUGGEST_ABORT"},
      {"unknown host status", SgReply::Adapter(0x3F, 0), 1, false, 0, noSense, FailureKind::Other,
       "", "host 0x3F"},
      {"errno EPERM", SgReply::Errno(EPERM), 1, false, 0, noSense, FailureKind::NoPermission,
       "EPERM", ""},
      {"errno EACCES", SgReply::Errno(EACCES), 1, false, 0, noSense, FailureKind::NoPermission,
       "EACCES", ""},
      {"errno ETIMEDOUT", SgReply::Errno(ETIMEDOUT), 1, false, 0, noSense, FailureKind::TimedOut,
       "ETIMEDOUT", ""},
      {"errno ENODEV", SgReply::Errno(ENODEV), 1, false, 0, noSense, FailureKind::NoDevice,
       "ENODEV", ""},
      {"errno ENXIO", SgReply::Errno(ENXIO), 1, false, 0, noSense, FailureKind::NoDevice, "ENXIO",
       ""},
      {"errno EIO", SgReply::Errno(EIO), 1, false, 0, noSense, FailureKind::Other, "EIO", ""},
  };
  const std::vector<uint8_t> block = Pattern(4096, 0x11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standIn().Reset();
    // The row spells out the whole CDB, not just its start, so a stray byte anywhere in it fails
    // the case. The bank number 7 passed to DownloadBank below stands in the second byte.
    standIn().Expect({{"D1 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 out 4096", c.reply}});
    PassThroughResult result;

    EXPECT_EQ(DownloadBank(device, 7, block.data(), &result), c.failedFlag);

    EXPECT_TRUE(result.sent);
    EXPECT_EQ(result.callSucceeded, c.callSucceeded);
    EXPECT_EQ(result.scsiStatus, c.scsiStatus);
    EXPECT_EQ(std::vector<uint8_t>(result.sense, result.sense + 32), c.sense);
    EXPECT_EQ(result.failure.kind, c.kind);
    EXPECT_EQ(result.failure.codeName, c.codeName);
    EXPECT_EQ(result.failure.adapterStatus, c.adapterStatus);
    // A SCSI status such as CHECK CONDITION is no failure of the call, so for those rows the kind
    // stays None. Text and code are checked only where the call itself failed.
    if (!c.callSucceeded) {
      EXPECT_FALSE(result.failure.text.empty());
      // errno for a refused ioctl; 0 for an answer with an adapter error.
      EXPECT_EQ(result.failure.code, c.reply.error);
    }
    // Checked inside the loop because the Reset() at the start of the next pass would discard it.
    EXPECT_EQ(standIn().Unmet(), std::vector<std::string>{});
  }
}

TEST_F(SgKernelTest, ErrnoTextIsTheSystemsOwn) {
  standIn().Expect({{"DF", SgReply::Errno(EPERM)}});
  PassThroughResult result;
  EXPECT_EQ(SendInitialCmd(device, 0xDF, &result), 1);
  // The failure code is unsigned while EPERM is an int constant. The braces convert it without a
  // signed and unsigned comparison.
  EXPECT_EQ(result.failure.code, uint32_t{EPERM});
  EXPECT_EQ(result.failure.text, std::strerror(EPERM));
}

// The 35 commands of an update, each one SG_IO request, in order; a failure at any
// step ends the sequence there with nothing more sent.
TEST_F(SgKernelTest, DownloadSequenceStopsAtTheFirstFailure) {
  // Static, which keeps the blocks of all banks off the stack.
  static uint8_t blocks[kBankCount][kBlockSize];
  // Each bank gets a fill byte of its own, so a block sent for the wrong bank is noticed: bank 5
  // is all 0x25.
  for (int bank = 0; bank < kBankCount; ++bank) std::memset(blocks[bank], 0x20 + bank, kBlockSize);

  // Starts of the request descriptions in the order they must be sent: three commands first, then
  // one D1 for each bank with its number in hexadecimal. Step n is entry n - 1, and bank b is
  // entry b + 3.
  std::vector<std::string> expected = {"DF 00", "DA 00", "D0 00"};
  for (int bank = 0; bank < kBankCount; ++bank) {
    char text[8];
    std::snprintf(text, sizeof text, "D1 %02X", bank);
    expected.push_back(text);
  }
  // Goes one past the last step on purpose. In that final pass no row fails, so the whole sequence
  // must run and return 0.
  for (int failing = 1; failing <= kUpdateStepCount + 1; ++failing) {
    SCOPED_TRACE("failing step " + std::to_string(failing));
    standIn().Reset();
    std::vector<sgtest::SgScriptRow> rows;
    // The script ends with the failing step, so a command sent after it finds no row and lands in
    // Unmet(). With failing = 4 the rows are DF, DA, D0 and D1 00; the last one fails, and the
    // sequence must return 4.
    for (int step = 1; step <= kUpdateStepCount && step <= failing; ++step)
      rows.push_back(
          {expected[step - 1], step == failing ? SgReply::Errno(EPERM) : SgReply::Good()});
    standIn().Expect(rows);
    TStringList log;

    const int result = SendDownloadSequence(device, blocks, log);

    EXPECT_EQ(result, failing > kUpdateStepCount ? 0 : failing);
    EXPECT_EQ(standIn().Unmet(), std::vector<std::string>{});
    const std::vector<sgtest::SgRequest>& requests = standIn().Requests();
    // Requests from index 3 on are the bank writes, so request i must carry block i - 3. When one
    // of the first three steps fails there are none, and the loop does not run.
    for (std::size_t i = 3; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].header.dxfer_direction, SG_DXFER_TO_DEV);
      EXPECT_EQ(requests[i].data, std::vector<uint8_t>(blocks[i - 3], blocks[i - 3] + kBlockSize));
    }
  }
}

// The node opens read-write, non-blocking and close-on-exec; it closes once.
TEST_F(SgKernelTest, OpensTheNodeReadWriteAndClosesIt) {
  // Access mode and O_NONBLOCK belong to the open file and are read with F_GETFL. Close-on-exec
  // belongs to the descriptor and needs F_GETFD.
  const int flags = fcntl(fd(), F_GETFL);
  EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
  EXPECT_NE(flags & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd(), F_GETFD) & FD_CLOEXEC, 0);

  EXPECT_TRUE(CloseHandle(device));
  // fcntl fails on a number that is no longer open, which shows that the descriptor was really
  // closed and not merely forgotten. The second CloseHandle must then report EBADF instead of
  // success.
  EXPECT_EQ(fcntl(fd(), F_GETFD), -1);
  EXPECT_FALSE(CloseHandle(device));
  EXPECT_EQ(platform::LastCallFailure().codeName, "EBADF");
  // Tells TearDown that the handle is gone; otherwise it would close it again and fail.
  device = INVALID_HANDLE_VALUE;
}

// With stdin closed, the node must not become fd 0 (or 1, 2): messages printed later
// would be written to the device.
TEST_F(SgKernelTest, NodeNeverTakesAStandardStreamsNumber) {
  // Keeps a copy of stdin so that it can be put back after the test has freed number 0.
  const int savedStdin = dup(STDIN_FILENO);
  ASSERT_GE(savedStdin, 0);
  // open returns the lowest free number, so from here a plain open would yield 0.
  close(STDIN_FILENO);
  HANDLE second = CreateFileA(node().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  // stdin is restored before anything is asserted. An ASSERT that left the test earlier would
  // leave the rest of the test program without it.
  const int reopened = dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  ASSERT_EQ(reopened, STDIN_FILENO);

  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  const int secondFd = static_cast<int>(reinterpret_cast<intptr_t>(second));
  EXPECT_GE(secondFd, 3);
  // A descriptor duplicated to a higher number does not inherit close-on-exec by default, so the
  // flag is checked again on the number finally handed out.
  EXPECT_NE(fcntl(secondFd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_TRUE(CloseHandle(second));
}

// Takes the place of open and fails as open does, with -1 and errno set. It also checks that path
// and flags arrive as expected: read-write, non-blocking and close-on-exec.
int OpenDenied(const char* path, int flags) {
  EXPECT_STREQ(path, "/dev/sg7");
  EXPECT_EQ(flags, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  errno = EACCES;
  return -1;
}

// A failed open: INVALID_HANDLE_VALUE and the errno, by name, text and kind.
// (EACCES comes from a stand-in open: the tests may run as root.)
TEST_F(SgKernelTest, FailedOpensNoteTheirErrno) {
  struct Case {
    const char* name;
    std::string path;
    linuxsg::OpenFunction open;
    FailureKind kind;
    std::string codeName;
  };
  // A null function in a row leaves the real open in use: the missing node and the folder get
  // their errors from the system. Opening a folder for writing gives EISDIR, which belongs to no
  // special kind and is reported as Other.
  const Case cases[] = {
      {"no such node", node() + ".missing", nullptr, FailureKind::NoDevice, "ENOENT"},
      {"a folder", "/tmp", nullptr, FailureKind::Other, "EISDIR"},
      {"no access", "/dev/sg7", OpenDenied, FailureKind::NoPermission, "EACCES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    linuxsg::SetOpenForTesting(c.open);
    EXPECT_EQ(CreateFileA(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          0, nullptr),
              INVALID_HANDLE_VALUE);
    // Copied at once, before another platform call can replace the last failure.
    const CallFailure failure = platform::LastCallFailure();
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.codeName, c.codeName);
    EXPECT_FALSE(failure.text.empty());
    EXPECT_EQ(failure.adapterStatus, "");
  }
  // Checks the failure left by the last row, so the EACCES row has to stay at the end of the
  // table.
  EXPECT_EQ(platform::LastCallFailure().text, std::strerror(EACCES));
}

// The real open of a node the process may not write: EACCES, as a user outside the
// node's group gets it. As root the check runs in a child that gives up root first.
TEST_F(SgKernelTest, RealOpenWithoutAccessIsEacces) {
  // The folder may be entered by anyone: only the node's own mode refuses.
  const std::string folder = node().substr(0, node().rfind('/'));
  ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
  ASSERT_EQ(chmod(node().c_str(), 0600), 0);
  // Reports by return value instead of by assertions, because it may run in a forked child, where
  // a gtest failure would not reach the parent. The message at the end of the test explains the
  // values 1 and 2.
  auto openAsOtherUser = [this]() -> int {
    // Real, effective and saved IDs all change together. With none of them left at 0 the process
    // loses root's right to ignore file modes, so the mode of the node decides.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) return 2;
    const HANDLE handle = CreateFileA(node().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    const CallFailure failure = platform::LastCallFailure();
    return handle == INVALID_HANDLE_VALUE && failure.codeName == "EACCES" &&
                   failure.kind == FailureKind::NoPermission
               ? 0
               : 1;
  };
  // Without root the process owns the node, and mode 0600 would let it in. Mode 0 refuses the
  // owner too, and no child is needed.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(node().c_str(), 0), 0);
    EXPECT_EQ(openAsOtherUser(), 0);
    return;
  }
  // Giving up root cannot be undone, so it is done in a child, and the parent goes on with the
  // other tests as before.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips destructors, exit handlers and the flushing of output buffers. The child therefore
  // neither cleans up the fixture it shares with the parent nor prints buffered test output a
  // second time.
  if (child == 0) _exit(openAsOtherUser());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended normally, so this is checked before it
  // is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not leave root; 1: the open was not EACCES";
}

// Blocks that SG_IO cannot carry are refused before the driver sees them.
TEST_F(SgKernelTest, RefusesMalformedBlocksWithoutSendingThem) {
  std::vector<uint8_t> data = Pattern(64, 1);
  // Builds a fresh and complete block on each call, so a case differs from a good request in just
  // what its spoil function changes. The blocks share the 64 bytes of data, which must outlive
  // them.
  auto valid = [&data] {
    PassThroughBlock block{};
    block.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    block.Sptd.CdbLength = 16;
    block.Sptd.DataIn = SCSI_IOCTL_DATA_OUT;
    block.Sptd.DataTransferLength = 64;
    block.Sptd.DataBuffer = data.data();
    block.Sptd.TimeOutValue = 4000;
    block.Sptd.SenseInfoLength = 24;
    block.Sptd.SenseInfoOffset = offsetof(PassThroughBlock, SenseBuf);
    block.Sptd.Cdb[0] = 0xD1;
    return block;
  };
  struct Case {
    const char* name;
    // Gets the block and also the handle, control code and size by reference, so one table covers
    // bad arguments as well as bad fields.
    std::function<void(PassThroughBlock&, HANDLE&, DWORD&, DWORD&)> spoil;
    std::string codeName;
  };
  const Case cases[] = {
      {"no handle", [](PassThroughBlock&, HANDLE& h, DWORD&, DWORD&) { h = INVALID_HANDLE_VALUE; },
       "EBADF"},
      {"another control code",
       [](PassThroughBlock&, HANDLE&, DWORD& code, DWORD&) { code = 0x2D1400; }, "ENOTTY"},
      {"short buffers", [](PassThroughBlock&, HANDLE&, DWORD&, DWORD& size) { size = 40; },
       "EINVAL"},
      {"wrong Length",
       [](PassThroughBlock& b, HANDLE&, DWORD&, DWORD&) {
         b.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT) + 4;
       },
       "EINVAL"},
      {"CdbLength 17", [](PassThroughBlock& b, HANDLE&, DWORD&, DWORD&) { b.Sptd.CdbLength = 17; },
       "EINVAL"},
      {"CdbLength 0", [](PassThroughBlock& b, HANDLE&, DWORD&, DWORD&) { b.Sptd.CdbLength = 0; },
       "EINVAL"},
      {"data length without buffer",
       [](PassThroughBlock& b, HANDLE&, DWORD&, DWORD&) { b.Sptd.DataBuffer = nullptr; }, "EINVAL"},
      {"DataIn unspecified",
       [](PassThroughBlock& b, HANDLE&, DWORD&, DWORD&) {
         b.Sptd.DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
       },
       "EINVAL"},
      {"DataIn 3", [](PassThroughBlock& b, HANDLE&, DWORD&, DWORD&) { b.Sptd.DataIn = 3; },
       "EINVAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassThroughBlock block = valid();
    HANDLE handle = device;
    DWORD code = IOCTL_SCSI_PASS_THROUGH_DIRECT;
    DWORD size = sizeof block;
    c.spoil(block, handle, code, size);
    DWORD returned = 0xFFFFFFFF;
    // Calls the table directly, because the vendor commands build their own blocks and give no way
    // to pass a malformed one.
    EXPECT_FALSE(linuxsg::SgKernel().deviceIoControl(handle, code, &block, size, &block, size,
                                                     &returned, nullptr));
    EXPECT_EQ(platform::LastCallFailure().codeName, c.codeName);
  }
  EXPECT_TRUE(standIn().Requests().empty());

  // The unspoilt block goes through: the refusals above are the spoilt fields'.
  PassThroughBlock block = valid();
  DWORD returned = 0xFFFFFFFF;
  EXPECT_TRUE(linuxsg::SgKernel().deviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block,
                                                  sizeof block, &block, sizeof block, &returned,
                                                  nullptr));
  EXPECT_EQ(standIn().Requests().size(), 1u);
}

// Separate output buffer: the structure comes back with the status and the count a
// short read moved, the sense bytes go no further than the buffer reaches, and the
// byte count ends after the sense data.
TEST_F(SgKernelTest, AnswerIsWrittenWithinTheOutputBuffer) {
  // Room for 64 bytes while the answer brings only 20, so requested and moved counts differ and
  // cannot be mistaken for each other.
  std::vector<uint8_t> readBuffer(64, 0);
  PassThroughBlock in{};
  in.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  in.Sptd.CdbLength = 16;
  in.Sptd.DataIn = SCSI_IOCTL_DATA_IN;
  in.Sptd.DataTransferLength = 64;
  in.Sptd.DataBuffer = readBuffer.data();
  in.Sptd.TimeOutValue = 30;
  in.Sptd.SenseInfoOffset = offsetof(PassThroughBlock, SenseBuf);
  in.Sptd.Cdb[0] = 0x03;  // REQUEST SENSE-like read
  const std::vector<uint8_t> sense = Pattern(32, 0x70);
  SgReply reply = SgReply::Read(Pattern(20, 5));
  reply.status = 0x02;
  reply.sense = sense;
  reply.driver = kDriverSense;
  standIn().Expect({{"03", reply}});

  // The output buffer is said to end 10 bytes into the sense area, although 32 sense bytes arrive.
  const DWORD outSize = static_cast<DWORD>(offsetof(PassThroughBlock, SenseBuf) + 10);
  // The memory is larger than the size passed to the call and filled with 0xEE. Writing too far
  // then changes a marker byte that is checked below, instead of memory outside the vector.
  std::vector<uint8_t> out(sizeof(PassThroughBlock), 0xEE);
  DWORD returned = 0xFFFFFFFF;
  EXPECT_TRUE(linuxsg::SgKernel().deviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &in,
                                                  sizeof in, out.data(), outSize, &returned,
                                                  nullptr));
  EXPECT_EQ(OnlyRequest().header.timeout, 30000u);
  SCSI_PASS_THROUGH_DIRECT back;
  // Copied out because the vector is plain bytes; this avoids reading them through a structure
  // pointer.
  std::memcpy(&back, out.data(), sizeof back);
  EXPECT_EQ(back.ScsiStatus, 0x02);
  // 64 bytes were asked for and 20 moved, and the field that held the request must now hold 20.
  EXPECT_EQ(back.DataTransferLength, 20u);
  const std::size_t offset = offsetof(PassThroughBlock, SenseBuf);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + offset, out.begin() + offset + 10),
            std::vector<uint8_t>(sense.begin(), sense.begin() + 10));
  // The first byte after the stated end still has its filler, so exactly 10 sense bytes were
  // written.
  EXPECT_EQ(out[offset + 10], 0xEE);
  EXPECT_EQ(returned, outSize);
  EXPECT_EQ(std::vector<uint8_t>(readBuffer.begin(), readBuffer.begin() + 20), Pattern(20, 5));
}

// A block without a sense area (offset 0) gets its structure back whole, not
// overwritten by the sense bytes.
TEST_F(SgKernelTest, SenseOffsetInsideTheStructureIsNoSenseArea) {
  // SenseInfoOffset stays 0 from the initializer. Sense bytes written there would land on the
  // start of the structure, where Length is, so Length is checked afterwards.
  PassThroughBlock block{};
  block.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  block.Sptd.CdbLength = 16;
  // A transfer length of 0 with no buffer is accepted here, unlike a nonzero length without a
  // buffer in RefusesMalformedBlocksWithoutSendingThem.
  block.Sptd.DataIn = SCSI_IOCTL_DATA_IN;
  block.Sptd.TimeOutValue = 4000;
  block.Sptd.Cdb[0] = 0x00;  // TEST UNIT READY
  standIn().Expect({{"00", SgReply::Status(0x02, Pattern(32, 0x70))}});
  DWORD returned = 0xFFFFFFFF;

  EXPECT_TRUE(linuxsg::SgKernel().deviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block,
                                                  sizeof block, &block, sizeof block, &returned,
                                                  nullptr));
  EXPECT_EQ(block.Sptd.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
  EXPECT_EQ(block.Sptd.ScsiStatus, 0x02);
  EXPECT_EQ(block.Sptd.TimeOutValue, 4000u);
  // The count covers the structure alone. Without a sense area nothing after it is counted as
  // returned.
  EXPECT_EQ(returned, DWORD{sizeof(SCSI_PASS_THROUGH_DIRECT)});
}

// As GetLastError: a failure on one thread is not another thread's.
TEST_F(SgKernelTest, LastFailureBelongsToTheThread) {
  standIn().Expect({{"DF", SgReply::Errno(EPERM)}});
  EXPECT_EQ(SendInitialCmd(device, 0xDF), 1);
  CallFailure other;
  // join() ends the thread before its result is read, so there is no race on the variable. The
  // last check then shows that the failure on this thread is still in place.
  std::thread([&other] { other = platform::LastCallFailure(); }).join();
  EXPECT_EQ(other.kind, FailureKind::None);
  EXPECT_EQ(platform::LastCallFailure().codeName, "EPERM");
}

TEST_F(SgKernelTest, TheOtherCallsOfTheTable) {
  const platform::Kernel& kernel = linuxsg::SgKernel();
  EXPECT_STREQ(kernel.name, "linux-sg");
  EXPECT_STREQ(platform::CurrentKernel().name, "linux-sg");
  EXPECT_EQ(GetLogicalDrives(), 0u);
  EXPECT_EQ(GetDriveTypeA("E:\\"), UINT{DRIVE_NO_ROOT_DIR});
  // The message box of this table writes to stderr as title, colon and text, and returns 1 without
  // waiting for anyone. Capturing has to start before the call and ends with GetCapturedStderr().
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "Can not connect device.", "Update Fw Program", MB_OK), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Update Fw Program: Can not connect device.\n");
}

// A signal during SG_IO makes the sg driver restart the request, which sends its
// command to the device a second time. A signal raised while the request is out is
// taken only once the request has returned: once, and after its answer.
volatile sig_atomic_t interruptsTaken = 0;
// Starts at -1, so a request that never reached InterruptedRequest is not mistaken for one during
// which no signal was taken.
int interruptsTakenDuringRequest = -1;
void TakeInterrupt(int) { interruptsTaken = interruptsTaken + 1; }
// Replaces the ioctl for one test and raises SIGINT against its own thread in the middle of the
// request. Were the signal not blocked, the handler would run before the next line and the count
// saved there would be 1. The fields filled in afterwards form a GOOD answer.
int InterruptedRequest(int, sg_io_hdr_t* header) {
  pthread_kill(pthread_self(), SIGINT);
  interruptsTakenDuringRequest = interruptsTaken;
  header->status = 0;
  header->host_status = 0;
  header->driver_status = 0;
  header->sb_len_wr = 0;
  header->resid = 0;
  return 0;
}

TEST_F(SgKernelTest, NoSignalIsTakenWhileARequestIsOut) {
  struct sigaction action, before;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = TakeInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // The old action is kept and put back right after the request, before the checks, so that Ctrl-C
  // works as usual for the rest of the run.
  ASSERT_EQ(sigaction(SIGINT, &action, &before), 0);
  interruptsTaken = 0;
  linuxsg::SetIoctlForTesting(&InterruptedRequest);

  const int result = SendInitialCmd(device, 0xDF);

  sigaction(SIGINT, &before, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(interruptsTakenDuringRequest, 0);
  // A signal raised while blocked stays pending and is delivered when the mask is restored. The
  // handler must therefore have run exactly once by now: 0 would mean the signal was lost or is
  // still held back.
  EXPECT_EQ(interruptsTaken, 1);
  sigset_t now;
  // With a null new set this changes nothing and only reads the current mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  EXPECT_FALSE(sigismember(&now, SIGINT)) << "the thread's signal mask was not given back";
}

}  // namespace
