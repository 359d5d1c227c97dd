// The simulated machine's own rules, where the command layer's and the window's
// tests rely on them: the driver's checks of a request, the scripted conversation,
// and the drive, handle and message-box calls.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceTest.h"
#include "platform/WinApi.h"

namespace {

using sim::Answer;

// ---- the port driver's checks -----------------------------------------------------

class SimDriverTest : public DeviceTest {
 protected:
  // A well-formed request without data, as the transport builds it.
  static PassThroughBlock WellFormed() {
    PassThroughBlock block;
    // Clears the padding as well as the fields. What is not set below stays zero, in particular
    // DataTransferLength and DataBuffer, which must agree with each other for a request without
    // data.
    std::memset(&block, 0, sizeof block);
    block.Sptd.Length = static_cast<USHORT>(sizeof(SCSI_PASS_THROUGH_DIRECT));
    block.Sptd.TargetId = 1;
    block.Sptd.CdbLength = 16;
    block.Sptd.SenseInfoLength = 24;
    block.Sptd.DataIn = SCSI_IOCTL_DATA_IN;
    block.Sptd.TimeOutValue = 4000;
    // The offset counts from the start of the block, which is why the sense area has to lie in the
    // same buffer that goes to DeviceIoControl.
    block.Sptd.SenseInfoOffset = static_cast<ULONG>(offsetof(PassThroughBlock, SenseBuf));
    block.Sptd.Cdb[0] = 0x00;
    return block;
  }
};

// A request the real driver would refuse must fail here too, or a transport that
// builds it wrong would pass its tests.
TEST_F(SimDriverTest, RefusesMalformedRequests) {
  const DWORD size = sizeof(PassThroughBlock);
  const DWORD structSize = sizeof(SCSI_PASS_THROUGH_DIRECT);
  struct Case {
    const char* name;
    void (*spoil)(PassThroughBlock&);
    DWORD code;
    DWORD inSize;
    DWORD outSize;
    bool accepted;
  };
  const Case cases[] = {
      {"well formed", [](PassThroughBlock&) {}, IOCTL_SCSI_PASS_THROUGH_DIRECT, size, size, true},
      {"Length of another form",
       [](PassThroughBlock& b) { b.Sptd.Length = static_cast<USHORT>(b.Sptd.Length + 4); },
       IOCTL_SCSI_PASS_THROUGH_DIRECT, size, size, false},
      {"CdbLength 17", [](PassThroughBlock& b) { b.Sptd.CdbLength = 17; },
       IOCTL_SCSI_PASS_THROUGH_DIRECT, size, size, false},
      {"sense area past the buffer",
       [](PassThroughBlock& b) { b.Sptd.SenseInfoOffset = sizeof(PassThroughBlock) - 23; },
       IOCTL_SCSI_PASS_THROUGH_DIRECT, size, size, false},
      {"length without a buffer", [](PassThroughBlock& b) { b.Sptd.DataTransferLength = 16; },
       IOCTL_SCSI_PASS_THROUGH_DIRECT, size, size, false},
      {"another control code", [](PassThroughBlock&) {}, 0x0004D004, size, size, false},
      {"input smaller than the structure", [](PassThroughBlock&) {}, IOCTL_SCSI_PASS_THROUGH_DIRECT,
       structSize - 1, size, false},
      {"output too small for the sense area", [](PassThroughBlock&) {},
       IOCTL_SCSI_PASS_THROUGH_DIRECT, size, structSize, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine().Reset();
    HANDLE handle = machine().OpenDevice('E');
    PassThroughBlock block = WellFormed();
    c.spoil(block);
    DWORD returned = 0xFFFFFFFF;

    const BOOL result =
        DeviceIoControl(handle, c.code, &block, c.inSize, &block, c.outSize, &returned, nullptr);

    EXPECT_EQ(result != FALSE, c.accepted);
    EXPECT_EQ(machine().Requests().size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(machine().Unmet().size(), c.accepted ? 0u : 1u);
  }
  ForgetUnmet();
}

TEST_F(SimDriverTest, ClosedHandleFailsTheCall) {
  ASSERT_EQ(CloseHandle(device), TRUE);
  PassThroughBlock block = WellFormed();
  DWORD returned = 0xFFFFFFFF;

  EXPECT_EQ(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block,
                            sizeof block, &returned, nullptr),
            FALSE);
  EXPECT_TRUE(machine().Requests().empty());
  EXPECT_EQ(machine().Unmet(), std::vector<std::string>{"rejected request on h1: handle not open"});
  ForgetUnmet();
}

// ---- the scripted conversation ----------------------------------------------------

class SimScriptTest : public DeviceTest {
 protected:
  // Sends a command without data through the real transport. The result is true only if the
  // machine answers GOOD, so false can mean a scripted CHECK CONDITION as well as a request out of
  // turn; Unmet tells the two apart.
  bool Send(uint8_t opcode) {
    // The other 15 bytes are zero, which is why the logged lines show the opcode followed by 15
    // times 00.
    const uint8_t cdb[16] = {opcode};
    return ScsiPassThrough(device, cdb, nullptr, 0, nullptr, 0, nullptr);
  }
};

TEST_F(SimScriptTest, RowsAnswerInOrder) {
  // A row is compared with the start of the request's description, so "DF" is enough, and the full
  // line with its data phase works too.
  machine().Expect({{"DF", Answer::Good()},
                    {"da 00", Answer::CheckCondition()},  // any case
                    {"DF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 none", Answer::Good()}});
  EXPECT_TRUE(Send(0xDF));
  EXPECT_FALSE(Send(0xDA));
  EXPECT_TRUE(Send(0xDF));
  // The conversation holds what was sent, not the text of the rows: the second line is in upper
  // case and complete although its row says "da 00".
  EXPECT_EQ(machine().Conversation(),
            (std::vector<std::string>{"DF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 none",
                                      "DA 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 none",
                                      "DF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 none"}));
}

// "Nothing else was sent": a request out of turn fails and is reported, the row it
// missed stays, and so do rows never reached.
TEST_F(SimScriptTest, ReportsRequestsOutOfTurnAndRowsLeftOver) {
  // DF uses up the first row. D1 meets the row for DA, fails and leaves that row in place, so the
  // DA that follows still succeeds. D0 is never sent and remains.
  machine().Expect({{"DF", Answer::Good()}, {"DA", Answer::Good()}, {"D0", Answer::Good()}});
  EXPECT_TRUE(Send(0xDF));
  EXPECT_FALSE(Send(0xD1));
  EXPECT_TRUE(Send(0xDA));

  EXPECT_EQ(machine().Unmet(),
            (std::vector<std::string>{
                "unexpected request: D1 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 none "
                "(expected DA)",
                "expected but not sent: D0"}));
  ForgetUnmet();
}

TEST_F(SimScriptTest, RequestsAfterTheScriptFail) {
  // An empty script is not the same as no script: it forbids every request, while a machine
  // without a script answers a well-formed one with GOOD.
  machine().Expect({});
  EXPECT_FALSE(Send(0xDF));
  EXPECT_EQ(machine().Unmet(),
            std::vector<std::string>{
                "unexpected request: DF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 none "
                "(script used up)"});
  ForgetUnmet();
}

// ---- drives, handles and boxes ----------------------------------------------------

class SimDrivesTest : public ::testing::Test {
 protected:
  // The machine is one instance shared by the whole process, so it is cleared before and after
  // each test. No device is opened here, which makes the first handle of a test h1 in the log.
  void SetUp() override { machine().Reset(); }
  void TearDown() override { machine().Reset(); }
  static sim::Machine& machine() { return sim::Machine::Instance(); }
  // Uses the access and sharing the machine accepts, and passes the path on unchanged so that
  // tests can also try malformed ones.
  static HANDLE OpenVolume(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }
};

TEST_F(SimDrivesTest, DrivesAnswerTheDriveCalls) {
  machine().AddDrive('C', DRIVE_FIXED);
  machine().AddDrive('e', DRIVE_REMOVABLE);
  machine().AddDrive('Z', DRIVE_REMOTE);

  // The bit number is the distance from A: C is bit 2, E bit 4 and Z bit 25. The drive added as a
  // lower-case 'e' counts as E.
  EXPECT_EQ(GetLogicalDrives(), DWORD{(1u << 2) | (1u << 4) | (1u << 25)});
  EXPECT_EQ(GetDriveTypeA("C:\\"), UINT{DRIVE_FIXED});
  EXPECT_EQ(GetDriveTypeA("E:\\"), UINT{DRIVE_REMOVABLE});
  EXPECT_EQ(GetDriveTypeA("F:\\"), UINT{DRIVE_NO_ROOT_DIR});
  EXPECT_EQ(GetDriveTypeA("E:"), UINT{DRIVE_NO_ROOT_DIR});  // not a root path

  // The set mask overrides the one derived from the drives, which are still there. Zero is also
  // what the Windows call returns when it fails.
  machine().SetLogicalDrivesMask(0);
  EXPECT_EQ(GetLogicalDrives(), DWORD{0});
  // The numbers are the drive types: 3 fixed, 2 removable, 1 no root directory. Setting up the
  // machine leaves no trace in this log, only the platform calls do.
  EXPECT_EQ(machine().Calls(),
            (std::vector<std::string>{"GetLogicalDrives", "GetDriveTypeA C:\\ -> 3",
                                      "GetDriveTypeA E:\\ -> 2", "GetDriveTypeA F:\\ -> 1",
                                      "GetDriveTypeA E: -> 1", "GetLogicalDrives"}));
}

// Only the volume path of a drive that opens, opened for reading and writing with
// shared access, gives a handle; every attempt is logged in order.
TEST_F(SimDrivesTest, CreateFileOpensOnlyVolumesThatOpen) {
  machine().AddDrive('E', DRIVE_REMOVABLE);
  machine().AddDrive('G', DRIVE_REMOVABLE, /*opens=*/false);

  HANDLE first = OpenVolume("\\\\.\\E:");
  HANDLE second = OpenVolume("\\\\.\\E:");
  EXPECT_EQ(OpenVolume("\\\\.\\G:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenVolume("\\\\.\\F:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenVolume("\\\\.\\E:\\"), INVALID_HANDLE_VALUE);  // the root folder, not the volume
  EXPECT_EQ(CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);

  for (HANDLE handle : {first, second}) {
    EXPECT_NE(handle, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(machine().OpenHandles(), (std::vector<HANDLE>{first, second}));
  EXPECT_EQ(machine().OpenedPaths(),
            (std::vector<std::string>{
                "\\\\.\\E:", "\\\\.\\E:", "\\\\.\\G:", "\\\\.\\F:", "\\\\.\\E:\\", "\\\\.\\E:"}));
  EXPECT_EQ(machine().Calls(),
            (std::vector<std::string>{
                "CreateFileA \\\\.\\E: -> h1", "CreateFileA \\\\.\\E: -> h2",
                "CreateFileA \\\\.\\G: -> INVALID_HANDLE_VALUE",
                "CreateFileA \\\\.\\F: -> INVALID_HANDLE_VALUE",
                "CreateFileA \\\\.\\E:\\ -> INVALID_HANDLE_VALUE",
                "CreateFileA \\\\.\\E: [access 0x80000000] -> INVALID_HANDLE_VALUE"}));
  EXPECT_EQ(machine().Unmet(),
            std::vector<std::string>{"CreateFileA \\\\.\\E: with access 0x80000000"});
}

TEST_F(SimDrivesTest, CloseHandleClosesOnce) {
  machine().AddDrive('E', DRIVE_REMOVABLE);
  HANDLE handle = OpenVolume("\\\\.\\E:");

  EXPECT_EQ(CloseHandle(handle), TRUE);
  EXPECT_EQ(CloseHandle(handle), FALSE);
  EXPECT_EQ(CloseHandle(INVALID_HANDLE_VALUE), FALSE);

  EXPECT_TRUE(machine().OpenHandles().empty());
  // Only the close that succeeded is listed; the two failed ones appear in the call log and as the
  // two entries in Unmet.
  EXPECT_EQ(machine().ClosedHandles(), std::vector<HANDLE>{handle});
  EXPECT_EQ(machine().Calls(),
            (std::vector<std::string>{"CreateFileA \\\\.\\E: -> h1", "CloseHandle h1",
                                      "CloseHandle h1 -> FALSE",
                                      "CloseHandle INVALID_HANDLE_VALUE -> FALSE"}));
  EXPECT_EQ(machine().Unmet().size(), 2u);
}

// The hook runs while the box is up: the call is already logged, the box recorded.
TEST_F(SimDrivesTest, MessageBoxIsRecordedAndTheHookRunsInside) {
  std::vector<std::string> seenInside;
  // The hook calls back into the machine, so the machine must accept calls while it is still
  // serving the box. The log is copied at that moment, because reading it after the call could not
  // show the order.
  machine().SetMessageBoxHook([&seenInside](const sim::MessageBox& box) {
    seenInside = machine().Calls();
    seenInside.push_back(box.text + "/" + box.caption);
  });

  // The result 1 is IDOK, the only answer a box with just an OK button can give.
  EXPECT_EQ(MessageBoxA(nullptr, "Can not connect device.", "Update Fw Program", MB_OK), 1);

  EXPECT_EQ(seenInside,
            (std::vector<std::string>{"MessageBoxA Can not connect device. | Update Fw Program",
                                      "Can not connect device./Update Fw Program"}));
  ASSERT_EQ(machine().MessageBoxes().size(), 1u);
  const sim::MessageBox& box = machine().MessageBoxes()[0];
  EXPECT_EQ(box.type, UINT{MB_OK});
  EXPECT_FALSE(box.hasOwner);
}

// The machine a program linked with the simulation meets before any test set-up.
TEST_F(SimDrivesTest, DemoMachine) {
  machine().ResetToDemo();

  // C, D and E are bits 2, 3 and 4, together 0x1C.
  EXPECT_EQ(GetLogicalDrives(), DWORD{(1u << 2) | (1u << 3) | (1u << 4)});
  EXPECT_EQ(GetDriveTypeA("C:\\"), UINT{DRIVE_FIXED});
  EXPECT_EQ(GetDriveTypeA("D:\\"), UINT{DRIVE_CDROM});
  EXPECT_EQ(GetDriveTypeA("E:\\"), UINT{DRIVE_REMOVABLE});
  HANDLE handle = OpenVolume("\\\\.\\E:");
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const uint8_t cdb[16] = {0xD1, 0x05};
  const std::vector<uint8_t> data(4096, 0x5A);
  // No script is set, so this write of 4096 bytes is simply answered with GOOD and leaves no
  // complaint.
  EXPECT_TRUE(ScsiPassThrough(handle, cdb, nullptr, 0, data.data(), 4096, nullptr));
  EXPECT_TRUE(machine().Unmet().empty());
}

}  // namespace
