// The --simulate=MACHINE line: what each description makes of the machine, what each wrong one
// is told, and the machine it sets up (drives, opens, INQUIRY answers).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware/uSCSI.h"
#include "platform/Kernel.h"
#include "platform/WinApi.h"
#include "sim/MachineDescription.h"

namespace {

using sim::Outcome;

// "C:3 E:2:open5": letter, GetDriveTypeA value and the open's error when it fails.
std::string DrivesOf(const sim::MachineDescription& description) {
  std::string text;
  for (const sim::SimulatedDrive& drive : description.drives) {
    if (!text.empty()) text += ' ';
    text +=
        sim::NameOfSlot(drive.slot) + (drive.letter != 0 ? "" : ":") + std::to_string(drive.type);
    if (drive.openError != 0) text += ":open" + std::to_string(drive.openError);
  }
  return text;
}

// One line of what a device does: "fail 17 status 0x02 sense 05/24/00", "fail 5 call
// 121", "fail 20 no byte count", "no fault"; then its latency and identity.
std::string BehaviourText(const sim::DeviceBehaviour& b) {
  std::string text;
  char part[64];
  if (b.failAt == 0) {
    text = "no fault";
  } else {
    text = "fail " + std::to_string(b.failAt);
    switch (b.fault.outcome) {
      case Outcome::CallFails: text += " call " + std::to_string(b.fault.error); break;
      case Outcome::ByteCountUnset: text += " no byte count"; break;
      default:
        std::snprintf(part, sizeof part, " status 0x%02x", b.fault.status);
        text += part;
        if (b.fault.sense.size() == 18 && b.fault.sense[0] == 0x70) {
          std::snprintf(part, sizeof part, " sense %02X/%02X/%02X", b.fault.sense[2],
                        b.fault.sense[12], b.fault.sense[13]);
          text += part;
        } else if (!b.fault.sense.empty()) {
          text += " other sense";
        }
    }
  }
  return text + ", latency " + std::to_string(b.latencyMs) + ", " + b.identity.vendor + "|" +
         b.identity.product + "|" + b.identity.revision;
}

// The fields stand here unpadded, joined as BehaviourText joins them; in the INQUIRY answer the
// same identity is padded with spaces to 8, 16 and 4 characters.
const char kDefaultIdentity[] = "SIMUL|FLASH DEVICE|1.00";

TEST(MachineDescriptionTest, GoodSpecs) {
  struct Case {
    std::string description;
    const char* drives;
    char letter;
    std::string behaviour;
  };
  const std::string id = kDefaultIdentity;
  const std::string three = "drives=E:removable,F:removable,G:removable,";
  const Case cases[] = {
      {"", "C:3 D:5 E:2", 'E', "no fault, latency 0, " + id},
      {"fail-at=17", "C:3 D:5 E:2", 'E', "fail 17 status 0x02, latency 0, " + id},
      {"fail-at=17,sense=05/24/00", "C:3 D:5 E:2", 'C',
       "fail 17 status 0x02 sense 05/24/00, latency 0, " + id},
      {"sense=3/c/2,fail-at=1", "C:3 D:5 E:2", 'E',
       "fail 1 status 0x02 sense 03/0C/02, latency 0, " + id},
      {"fail-at=3,status=check,sense=02/04/01", "C:3 D:5 E:2", 'E',
       "fail 3 status 0x02 sense 02/04/01, latency 0, " + id},
      {"fail-at=2,status=busy", "C:3 D:5 E:2", 'E', "fail 2 status 0x08, latency 0, " + id},
      {"fail-at=4,status=reservation", "C:3 D:5 E:2", 'E', "fail 4 status 0x18, latency 0, " + id},
      {"fail-at=35,status=task-set-full", "C:3 D:5 E:2", 'E',
       "fail 35 status 0x28, latency 0, " + id},
      {"fail-at=6,status=0x50", "C:3 D:5 E:2", 'E', "fail 6 status 0x50, latency 0, " + id},
      {"fail-at=5,call-fails", "C:3 D:5 E:2", 'E', "fail 5 call 1117, latency 0, " + id},
      {"fail-at=5,call-fails=121", "C:3 D:5 E:2", 'E', "fail 5 call 121, latency 0, " + id},
      {"fail-at=20,no-byte-count", "C:3 D:5 E:2", 'E', "fail 20 no byte count, latency 0, " + id},
      {" FAIL-AT = 7 , Status = Busy ", "C:3 D:5 E:2", 'E', "fail 7 status 0x08, latency 0, " + id},
      {"drives=E:removable,F:removable,latency=5", "E:2 F:2", 'F', "no fault, latency 5, " + id},
      {"drives=C:fixed:denied,e:Removable:absent,V:remote,Y:cdrom,X:ramdisk,W:unknown",
       "C:3:open5 E:2:open2 V:4 Y:5 X:6 W:0", 'V', "no fault, latency 0, " + id},
      {"drives=", "", 'E', "no fault, latency 0, " + id},
      {"inquiry=ACME:WIDGET 9000:2.1a", "C:3 D:5 E:2", 'D',
       "no fault, latency 0, ACME|WIDGET 9000|2.1a"},
      {"inquiry=::", "C:3 D:5 E:2", 'D', "no fault, latency 0, ||"},
      // Per device: its own setting, or the common one.
      {three + "fail-at=12@G:,sense=05/24/00@G:", "E:2 F:2 G:2", 'G',
       "fail 12 status 0x02 sense 05/24/00, latency 0, " + id},
      {three + "fail-at=12@G:,sense=05/24/00@G:", "E:2 F:2 G:2", 'F', "no fault, latency 0, " + id},
      {three + "latency=20@f,latency=3,inquiry=A:B:C@F:", "E:2 F:2 G:2", 'F',
       "no fault, latency 20, A|B|C"},
      {three + "latency=20@f,latency=3", "E:2 F:2 G:2", 'E', "no fault, latency 3, " + id},
      // A device's own way to fail replaces the common one whole; the step is kept.
      {three + "fail-at=5,call-fails,sense=03/0C/00@G:", "E:2 F:2 G:2", 'G',
       "fail 5 status 0x02 sense 03/0C/00, latency 0, " + id},
      {three + "fail-at=5,call-fails,sense=03/0C/00@G:", "E:2 F:2 G:2", 'E',
       "fail 5 call 1117, latency 0, " + id},
      {three + "no-byte-count@E:,fail-at=9@E:", "E:2 F:2 G:2", 'E',
       "fail 9 no byte count, latency 0, " + id},
      // A device may be named before the drives.
      {"fail-at=2@F:,drives=F:removable", "F:2", 'F', "fail 2 status 0x02, latency 0, " + id},
      // Disks without a letter, one or a range, beside the letters.
      {"drives=E:removable,PhysicalDrive1-3:removable,physicaldrive9:fixed:in-use",
       "E:2 PhysicalDrive1:2 PhysicalDrive2:2 PhysicalDrive3:2 PhysicalDrive9:3", 'E',
       "no fault, latency 0, " + id},
      {"drives=PhysicalDrive0-127:removable,latency=20@PhysicalDrive7", "", 0, ""},
      // The timeline neither adds nor changes the drives.
      {"drives=E:removable,arrive=500@E:,remove=2000@E:,arrive=3000@E:", "E:2", 'E',
       "no fault, latency 0, " + id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    sim::MachineDescription description;
    ASSERT_NO_THROW(description = sim::ParseMachineDescription(c.description));
    if (c.letter == 0) continue;  // checked on its own below
    EXPECT_EQ(DrivesOf(description), c.drives);
    EXPECT_EQ(BehaviourText(sim::BehaviourOf(description, c.letter)), c.behaviour);
  }
}

// A station's worth of disks without letters, each with its own settings by @NAME.
TEST(MachineDescriptionTest, ManyDisksWithoutLettersEachWithItsOwnSettings) {
  const sim::MachineDescription description = sim::ParseMachineDescription(
      "drives=C:fixed,PhysicalDrive1-64:removable,fail-at=12@PhysicalDrive40,latency=20,"
      "latency=3@PhysicalDrive64,serial=S-40@PhysicalDrive40");
  ASSERT_EQ(description.drives.size(), 65u);
  EXPECT_EQ(sim::NameOfSlot(description.drives[1].slot), "PhysicalDrive1");
  EXPECT_EQ(sim::NameOfSlot(description.drives[64].slot), "PhysicalDrive64");
  EXPECT_EQ(description.drives[64].letter, 0);
  EXPECT_EQ(BehaviourText(sim::BehaviourOf(description, "PhysicalDrive40")),
            "fail 12 status 0x02, latency 20, " + std::string(kDefaultIdentity));
  EXPECT_EQ(sim::BehaviourOf(description, "PhysicalDrive40").serial, "S-40");
  EXPECT_EQ(BehaviourText(sim::BehaviourOf(description, "PhysicalDrive64")),
            "no fault, latency 3, " + std::string(kDefaultIdentity));
  EXPECT_EQ(BehaviourText(sim::BehaviourOf(description, "PhysicalDrive1")),
            "no fault, latency 20, " + std::string(kDefaultIdentity));
}

// arrive= and remove= in the order given, each with its device's slot.
TEST(MachineDescriptionTest, TimelineKeepsEachEventWithItsDevice) {
  const sim::MachineDescription description = sim::ParseMachineDescription(
      "drives=E:removable,PhysicalDrive2:removable,remove=2000@e,arrive=500@E:,"
      "arrive=3000@E:,arrive=0x10@PhysicalDrive2");
  std::string text;
  for (const sim::PlugEvent& event : description.timeline)
    text += std::string(event.arrive ? "+" : "-") + sim::NameOfSlot(event.slot) + "@" +
            std::to_string(event.atMs) + " ";
  EXPECT_EQ(text, "-E:@2000 +E:@500 +E:@3000 +PhysicalDrive2@16 ");
}

TEST(MachineDescriptionTest, BadSpecsSayWhatIsWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"speed=5", "unknown key 'speed' in 'speed=5'"},
      {"E:removable", "'E:removable' is not key=value"},
      {"fail-at=2,F:removable", "'F:removable' is not key=value"},
      {"fail-at=2,,latency=1", "an empty item in 'fail-at=2,,latency=1'"},
      {"fail-at=36", "fail-at=36: the step that fails is 1 to 35"},
      {"fail-at=0", "fail-at=0: the step that fails is 1 to 35"},
      {"fail-at=x", "fail-at=x: the step that fails is 1 to 35"},
      {"fail-at=", "fail-at=: fail-at needs a value"},
      {"fail-at=12,fail-at=13", "fail-at=13: fail-at is given twice for the same devices"},
      {"status=busy", "status=busy needs fail-at (the step that fails)"},
      {"drives=E:removable,F:removable,fail-at=3@E:,sense=05/24/00",
       "sense=05/24/00 needs fail-at (the step that fails) for F:"},
      {"drives=E:removable,F:removable,no-byte-count@F:",
       "no-byte-count@F: needs fail-at (the step that fails)"},
      {"fail-at=2,status=weird",
       "status=weird: unknown status (check, busy, reservation, task-set-full, aca-active, "
       "task-aborted, or 0xNN other than 0)"},
      {"fail-at=2,status=0x00",
       "status=0x00: unknown status (check, busy, reservation, task-set-full, aca-active, "
       "task-aborted, or 0xNN other than 0)"},
      {"fail-at=2,sense=05/24", "sense=05/24: not KK/AA/QQ (sense key, ASC and ASCQ in hex)"},
      {"fail-at=2,sense=5/124/00", "sense=5/124/00: not KK/AA/QQ (sense key, ASC and ASCQ in hex)"},
      {"fail-at=2,sense=g5/24/00", "sense=g5/24/00: not KK/AA/QQ (sense key, ASC and ASCQ in hex)"},
      {"fail-at=2,sense=15/24/00", "sense=15/24/00: the sense key is 0 to F"},
      {"fail-at=2,status=busy,sense=05/24/00", "sense goes with status=check"},
      {"fail-at=2,call-fails,no-byte-count",
       "status/sense, call-fails and no-byte-count exclude each other"},
      {"drives=G:removable,fail-at=2,status=busy@G:,call-fails@G:",
       "status/sense, call-fails and no-byte-count exclude each other (@G:)"},
      {"fail-at=2,call-fails=0", "call-fails=0: the Windows error is a number other than 0"},
      {"fail-at=2,call-fails=abc", "call-fails=abc: the Windows error is a number other than 0"},
      {"fail-at=2,no-byte-count=1", "no-byte-count=1: no-byte-count takes no value"},
      {"latency=-1", "latency=-1: the latency is 0 to 60000 milliseconds"},
      {"latency=60001", "latency=60001: the latency is 0 to 60000 milliseconds"},
      {"inquiry=ACME:WIDGET", "inquiry=ACME:WIDGET: not VENDOR:PRODUCT:REVISION"},
      {"inquiry=TOOLONGVE:X:1", "inquiry=TOOLONGVE:X:1: the vendor has more than 8 characters"},
      {"inquiry=A:B:12345", "inquiry=A:B:12345: the revision has more than 4 characters"},
      {"inquiry=A:B\tC:1", "inquiry=A:B\tC:1: INQUIRY data is printable ASCII"},
      {"drives=E:floppy",
       "drives: 'E:floppy': unknown drive type 'floppy' (fixed, removable, cdrom, remote, "
       "ramdisk, unknown)"},
      {"drives=E:removable:locked",
       "drives: 'E:removable:locked': unknown option 'locked' (denied, absent, in-use)"},
      {"drives=EE:removable",
       "drives: 'EE:removable' is not LETTER:TYPE[:denied|:absent|:in-use] or "
       "PhysicalDriveN[-M]:TYPE[:...] (N <= M <= 127)"},
      {"drives=1:fixed",
       "drives: '1:fixed' is not LETTER:TYPE[:denied|:absent|:in-use] or "
       "PhysicalDriveN[-M]:TYPE[:...] (N <= M <= 127)"},
      {"drives=E",
       "drives: 'E' is not LETTER:TYPE[:denied|:absent|:in-use] or "
       "PhysicalDriveN[-M]:TYPE[:...] (N <= M <= 127)"},
      {"drives=E:removable,e:fixed", "drives: E: is given twice"},
      // The letters the window never lists: the tool cannot reach them either.
      {"drives=A:removable,B:removable",
       "drives: 'A:removable': A: is never listed: updatefw, like the window, takes the drives C: "
       "to Y:"},
      {"drives=E:removable,b:removable",
       "drives: 'b:removable': B: is never listed: updatefw, like the window, takes the drives C: "
       "to Y:"},
      {"drives=Z:remote",
       "drives: 'Z:remote': Z: is never listed: updatefw, like the window, takes the drives C: to "
       "Y:"},
      {"drives=E:removable,drives=F:fixed", "drives=F:fixed: drives is given twice"},
      {"drives=E:removable@G:", "drives=E:removable@G:: drives take no @device"},
      {"drives=E:removable,fail-at=2@G:", "@G: is not one of the drives"},
      {"fail-at=2@GG:", "fail-at=2@GG:: '@GG:' is not a device (@X: or @PhysicalDriveN)"},
      {"fail-at=2@:", "fail-at=2@:: '@:' is not a device (@X: or @PhysicalDriveN)"},
      // Disks without a letter.
      {"drives=PhysicalDrive3:cdrom",
       "drives: 'PhysicalDrive3:cdrom': a disk without a drive letter is removable or fixed, not "
       "'cdrom'"},
      {"drives=PhysicalDrive5-2:removable",
       "drives: 'PhysicalDrive5-2:removable' is not LETTER:TYPE[:denied|:absent|:in-use] or "
       "PhysicalDriveN[-M]:TYPE[:...] (N <= M <= 127)"},
      {"drives=PhysicalDrive128:removable",
       "drives: 'PhysicalDrive128:removable' is not LETTER:TYPE[:denied|:absent|:in-use] or "
       "PhysicalDriveN[-M]:TYPE[:...] (N <= M <= 127)"},
      {"drives=PhysicalDrive07:removable",
       "drives: 'PhysicalDrive07:removable' is not LETTER:TYPE[:denied|:absent|:in-use] or "
       "PhysicalDriveN[-M]:TYPE[:...] (N <= M <= 127)"},
      {"drives=PhysicalDrive1-3:removable,PhysicalDrive3:fixed",
       "drives: PhysicalDrive3 is given twice"},
      {"drives=E:removable,fail-at=2@PhysicalDrive9", "@PhysicalDrive9 is not one of the drives"},
      {"drives=E:removable,fail-at=2@PhysicalDrive",
       "fail-at=2@PhysicalDrive: '@PhysicalDrive' is not a device (@X: or @PhysicalDriveN)"},
      // A restart's letter: one drive's when it names one, else every drive's.
      {"drives=E:removable,F:removable,reenumerate=500:F:@E:",
       "reenumerate: E: comes back as F: which another drive has"},
      {"drives=E:removable,G:removable,reenumerate=500:F:",
       "reenumerate: G: comes back as F: which another drive has (reenumerate without @X: is "
       "every drive's: give reenumerate=MS:F:@X: for one drive)"},
      // The timeline.
      {"arrive=500", "arrive=500: arrive names its device (arrive=MS@X:)"},
      {"remove=500", "remove=500: remove names its device (remove=MS@X:)"},
      {"arrive=soon@E:", "arrive=soon@E:: the time is 0 to 86400000 milliseconds after the start"},
      {"remove=86400001@E:",
       "remove=86400001@E:: the time is 0 to 86400000 milliseconds after the start"},
      {"arrive=500@F:", "arrive=500@F:: F: is not one of the drives"},
      {"arrive=900@E:,arrive=500@E:", "arrive=900@E:: E: is already plugged in then (arrive=500)"},
      {"remove=500@E:,remove=900@E:", "remove=900@E:: E: is already gone then (remove=500)"},
      {"arrive=500@E:,remove=500@E:", "remove=500@E:: E: has another event at the same time"},
  };
  for (const auto& [description, message] : cases) {
    SCOPED_TRACE(description);
    try {
      sim::ParseMachineDescription(description);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

TEST(MachineDescriptionTest, HelpNamesEveryKey) {
  const std::string help = sim::MachineDescriptionHelp();
  for (const char* key :
       {"drives=",         "inquiry=",   "latency=",      "fail-at=", "status=",
        "sense=",          "call-fails", "no-byte-count", "@X:",      "denied",
        "absent",          "in-use",     "port=",         "serial=",  "reenumerate=",
        "revision-after=", "returns=",   "arrive=",       "remove=",  "PhysicalDriveN-M",
        "@PhysicalDriveN"})
    EXPECT_NE(help.find(key), std::string::npos) << key;
}

// ---- the machine a description sets up ----------------------------------------------------

class AppliedSpecTest : public ::testing::Test {
 protected:
  // The machine is a single shared instance, so drives, handles and requests would otherwise carry
  // over into the next test. TearDown also runs after a failed ASSERT.
  void TearDown() override { sim::Machine::Instance().Reset(); }

  // A wrong description throws from the parser before the machine is touched.
  static void Apply(const std::string& description) {
    sim::ApplyMachineDescription(sim::ParseMachineDescription(description));
  }
  static HANDLE Open(const char* path) {
    // A drive path needs OPEN_EXISTING, and the handle is opened without overlapped I/O. Failure
    // shows as INVALID_HANDLE_VALUE, which callers have to check.
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // The answer to an INQUIRY with this allocation length (and EVPD / page code).
  static std::vector<uint8_t> Inquiry(HANDLE device, uint8_t allocation = 36, bool* good = nullptr,
                                      uint8_t evpd = 0, PassThroughResult* result = nullptr) {
    // Byte 0 is the INQUIRY opcode, byte 1 carries the EVPD bit and byte 4 the allocation length.
    // The page code in byte 2 stays 0, and the bytes not listed are zero.
    const uint8_t cdb[16] = {0x12, evpd, 0x00, 0x00, allocation};
    // The 0xEE filling shows which bytes the device wrote. The transfer is set to 36 bytes
    // whatever the allocation length, so a short answer leaves the tail visible.
    std::vector<uint8_t> data(36, 0xEE);
    const bool accepted =
        ScsiPassThrough(device, cdb, data.data(), 36, nullptr, 0, nullptr, result);
    if (good != nullptr) *good = accepted;
    return data;
  }
};

// Takes the characters without a terminating zero, so an identity of 28 characters gives 28 bytes.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A standard INQUIRY response: device type, RMB, version, format 2, additional length
// 31, then the identity in its three space-padded fields.
TEST_F(AppliedSpecTest, DevicesAnswerAStandardInquiry) {
  // The identity is set for E: alone, so C: and D: must still answer with the default one.
  Apply("drives=C:fixed,D:cdrom,E:removable,inquiry=ACME:WIDGET:2.1a@E:");
  struct Case {
    char letter;
    uint8_t typeByte;
    uint8_t rmbByte;
    std::string identity;
  };
  // The CD-ROM has device type 5 and, like the removable drive, the RMB bit 0x80. Only the fixed
  // disk has both bytes zero.
  const Case cases[] = {
      {'C', 0x00, 0x00, "SIMUL   FLASH DEVICE    1.00"},
      {'D', 0x05, 0x80, "SIMUL   FLASH DEVICE    1.00"},
      {'E', 0x00, 0x80, "ACME    WIDGET          2.1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    const std::string path = std::string("\\\\.\\") + c.letter + ":";
    HANDLE device = Open(path.c_str());
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    bool good = false;
    // Eight header bytes and the 28 of the identity make 36. The additional length counts what
    // follows byte 4, hence 36 - 5 = 31.
    std::vector<uint8_t> expected = {c.typeByte, c.rmbByte, 0x06, 0x02, 31, 0, 0, 0};
    const std::vector<uint8_t> identity = Bytes(c.identity);
    expected.insert(expected.end(), identity.begin(), identity.end());
    EXPECT_EQ(Inquiry(device, 36, &good), expected);
    EXPECT_TRUE(good);
    // The conversation is kept per drive, so there is just one entry even though earlier rounds
    // sent their own INQUIRY. It shows the 16 command bytes, with 0x24 = 36 as allocation length,
    // then the direction and size of the transfer.
    EXPECT_EQ(sim::Machine::Instance().ConversationOn(c.letter),
              std::vector<std::string>{"12 00 00 00 24 00 00 00 00 00 00 00 00 00 00 00 in 36"});
    CloseHandle(device);
  }
}

TEST_F(AppliedSpecTest, InquiryHonoursTheAllocationLengthAndRefusesPages) {
  Apply("");
  HANDLE device = Open("\\\\.\\E:");
  bool good = false;
  // With an allocation length of 5 the answer is cut after the additional length byte, which still
  // reads 31: it tells the full size, not what was sent.
  std::vector<uint8_t> expected = {0x00, 0x80, 0x06, 0x02, 31};
  expected.resize(36, 0xEE);  // the rest of the caller's buffer stays as it was
  EXPECT_EQ(Inquiry(device, 5, &good), expected);
  EXPECT_TRUE(good);

  PassThroughResult result;
  // The same 36-byte request with the EVPD bit set asks for a vital product data page. The refusal
  // must arrive as a check condition, status 0x02, with sense data.
  Inquiry(device, 36, &good, /*evpd=*/1, &result);
  EXPECT_FALSE(good);
  EXPECT_EQ(result.scsiStatus, 0x02);
  // Only the first 18 bytes are taken, the length of the fixed-format sense they are compared
  // with.
  const std::vector<uint8_t> sense(result.sense, result.sense + 18);
  EXPECT_EQ(sense, sim::FixedFormatSense(0x05, 0x24, 0x00));  // invalid field in cdb
}

TEST_F(AppliedSpecTest, DrivesShowAndOpenAsTheSpecSays) {
  Apply("drives=C:fixed,E:removable:denied,F:removable:absent,Y:remote");

  EXPECT_EQ(GetLogicalDrives(), DWORD{(1u << 2) | (1u << 4) | (1u << 5) | (1u << 24)});
  EXPECT_EQ(GetDriveTypeA("C:\\"), UINT{DRIVE_FIXED});
  EXPECT_EQ(GetDriveTypeA("F:\\"), UINT{DRIVE_REMOVABLE});
  EXPECT_EQ(GetDriveTypeA("Y:\\"), UINT{DRIVE_REMOTE});
  EXPECT_EQ(GetDriveTypeA("D:\\"), UINT{DRIVE_NO_ROOT_DIR});

  struct Case {
    const char* path;
    platform::FailureKind kind;
    uint32_t code;
    const char* name;
  };
  const Case failing[] = {
      {"\\\\.\\E:", platform::FailureKind::NoPermission, 5, "ERROR_ACCESS_DENIED"},
      {"\\\\.\\F:", platform::FailureKind::NoDevice, 2, "ERROR_FILE_NOT_FOUND"},
      {"\\\\.\\D:", platform::FailureKind::NoDevice, 2, "ERROR_FILE_NOT_FOUND"},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Open(c.path), INVALID_HANDLE_VALUE);
    const platform::CallFailure failure = platform::LastCallFailure();
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.codeName, c.name);
  }
  HANDLE fixed = Open("\\\\.\\C:");
  EXPECT_NE(fixed, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CloseHandle(fixed), TRUE);
}

// Opened for no access, a disk or volume answers the storage queries a catalog asks:
// its descriptor (removable medium, bus) and its disk number; pass-through and volume
// locks need a handle opened for reading and writing.
TEST_F(AppliedSpecTest, DevicesAnswerTheStorageQueries) {
  Apply("drives=E:removable,N:remote,PhysicalDrive0:fixed,PhysicalDrive7:removable");
  struct Case {
    const char* path;
    bool answers;
    uint8_t removableMedia;
    int busType;
    DWORD diskNumber;
  };
  const Case cases[] = {
      {"\\\\.\\PhysicalDrive0", true, 0, BusTypeSata, 0},
      {"\\\\.\\PhysicalDrive7", true, 1, BusTypeUsb, 7},
      {"\\\\.\\E:", true, 1, BusTypeUsb, 128 + 4},  // never one of the PhysicalDrive numbers
      {"\\\\.\\N:", false, 0, 0, 0},                // a network drive has no storage device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HANDLE device = CreateFileA(c.path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    STORAGE_DEVICE_DESCRIPTOR descriptor{};
    DWORD returned = 0;
    EXPECT_EQ(DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                              &descriptor, sizeof descriptor, &returned, nullptr) != 0,
              c.answers);
    STORAGE_DEVICE_NUMBER number{};
    EXPECT_EQ(DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                              sizeof number, &returned, nullptr) != 0,
              c.answers);
    if (c.answers) {
      EXPECT_EQ(descriptor.RemovableMedia, c.removableMedia);
      EXPECT_EQ(static_cast<int>(descriptor.BusType), c.busType);
      EXPECT_EQ(number.DeviceType, DWORD{FILE_DEVICE_DISK});
      EXPECT_EQ(number.DeviceNumber, c.diskNumber);
    }
    bool good = true;
    Inquiry(device, 36, &good);
    EXPECT_FALSE(good);
    EXPECT_EQ(platform::LastCallFailure().code, 5u);  // ERROR_ACCESS_DENIED
    EXPECT_EQ(CloseHandle(device), TRUE);
  }
  EXPECT_TRUE(sim::Machine::Instance().Unmet().empty());
}

// Applying a description starts from a clean machine: nothing of the last run stays.
TEST_F(AppliedSpecTest, ApplyingResetsTheMachine) {
  Apply("drives=E:removable,F:removable");
  HANDLE device = Open("\\\\.\\F:");
  // Leaves one recorded request and one open handle behind, so that the second Apply has something
  // to clear. Without them the checks for empty lists would prove nothing.
  Inquiry(device);
  Apply("drives=E:removable");

  EXPECT_TRUE(sim::Machine::Instance().Requests().empty());
  EXPECT_TRUE(sim::Machine::Instance().OpenHandles().empty());
  // Only bit 4, E:, is left; F: has gone with the first description.
  EXPECT_EQ(GetLogicalDrives(), DWORD{1u << 4});
}

}  // namespace
