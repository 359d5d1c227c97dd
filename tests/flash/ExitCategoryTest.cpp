// The exit code of a command the device did not accept, against sg3_utils: on Linux
// its own library computes the category of the same sense bytes (sg_err_category_sense)
// for every sense key and every ASC/ASCQ pair, and its status constants (sg_lib.h)
// are the codes of the other statuses. The table of cases runs everywhere.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flash/CommandFailure.h"
#include "scsi/Category.h"

#if UPDATEFW_HAVE_SG_LIB
#include <scsi/sg_lib.h>
#endif

namespace {

// A CHECK CONDITION as the platform leaves it: the sense bytes in the 32-byte area.
PassThroughResult CheckCondition(const std::vector<uint8_t>& sense) {
  PassThroughResult result;
  result.sent = result.callSucceeded = result.byteCountSet = true;
  result.scsiStatus = 0x02;
  if (!sense.empty())
    std::memcpy(result.sense, sense.data(),
                sense.size() < sizeof result.sense ? sense.size() : sizeof result.sense);
  return result;
}

PassThroughResult Status(uint8_t status) {
  PassThroughResult result;
  result.sent = result.callSucceeded = result.byteCountSet = true;
  result.scsiStatus = status;
  return result;
}

std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  std::vector<uint8_t> sense(18, 0);
  sense[0] = 0x70;
  sense[2] = key;
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
  return sense;
}

TEST(ExitCategory, SenseAndStatusGiveSg3UtilsCodes) {
  struct Row {
    const char* name;
    PassThroughResult result;
    int code;
  };
  const Row rows[] = {
      {"not ready", CheckCondition(FixedSense(0x2, 0x04, 0x01)), 2},
      {"medium error", CheckCondition(FixedSense(0x3, 0x0C, 0x00)), 3},
      {"hardware error", CheckCondition(FixedSense(0x4, 0x44, 0x00)), 3},
      {"blank check", CheckCondition(FixedSense(0x8, 0x00, 0x00)), 3},
      {"illegal request", CheckCondition(FixedSense(0x5, 0x24, 0x00)), 5},
      {"invalid command operation code", CheckCondition(FixedSense(0x5, 0x20, 0x00)), 9},
      {"access denied (ASC 0x20, not an unknown command)",
       CheckCondition(FixedSense(0x5, 0x20, 0x01)), 5},
      {"logical block address out of range", CheckCondition(FixedSense(0x5, 0x21, 0x00)), 22},
      {"unit attention", CheckCondition(FixedSense(0x6, 0x29, 0x00)), 6},
      {"data protect", CheckCondition(FixedSense(0x7, 0x27, 0x00)), 7},
      {"no sense", CheckCondition(FixedSense(0x0, 0x00, 0x00)), 20},
      {"recovered error", CheckCondition(FixedSense(0x1, 0x00, 0x00)), 21},
      {"copy aborted", CheckCondition(FixedSense(0xA, 0x00, 0x00)), 10},
      {"aborted command", CheckCondition(FixedSense(0xB, 0x47, 0x00)), 11},
      {"aborted command, protection information", CheckCondition(FixedSense(0xB, 0x10, 0x01)), 40},
      {"miscompare", CheckCondition(FixedSense(0xE, 0x1D, 0x00)), 14},
      {"vendor specific key", CheckCondition(FixedSense(0x9, 0x80, 0x00)), 98},
      {"completed key", CheckCondition(FixedSense(0xF, 0x00, 0x00)), 98},
      {"descriptor format, invalid opcode", CheckCondition({0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0}),
       9},
      {"no sense data", CheckCondition({}), 98},
      {"RESERVATION CONFLICT", Status(0x18), 24},
      {"CONDITION MET", Status(0x04), 25},
      {"BUSY", Status(0x08), 26},
      {"TASK SET FULL", Status(0x28), 27},
      {"ACA ACTIVE", Status(0x30), 28},
      {"TASK ABORTED", Status(0x40), 29},
      {"another status", Status(0x22), 99},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DescribeFailure(row.result).exitCode, row.code) << row.name;
    EXPECT_TRUE(DescribeFailure(row.result).deviceAnswered) << row.name;
  }
}

TEST(ExitCategory, EveryCodeIsInTheTable) {
  for (int status = 0; status < 256; ++status) {
    const int code = DescribeFailure(Status(static_cast<uint8_t>(status))).exitCode;
    bool found = false;
    for (const ExitCodeInfo& info : kExitCodes) found = found || ExitNumber(info.code) == code;
    EXPECT_TRUE(found) << status;
  }
}

#if UPDATEFW_HAVE_SG_LIB
// Every sense key with every ASC/ASCQ pair, in both formats: the same category as
// sg3_utils gives the same bytes.
TEST(ExitCategory, EverySenseHasSg3UtilsCategory) {
  int compared = 0;
  for (int key = 0; key < 16; ++key) {
    for (int asc = 0; asc < 256; ++asc) {
      for (int ascq = 0; ascq < 256; ++ascq) {
        const std::vector<uint8_t> fixed = FixedSense(
            static_cast<uint8_t>(key), static_cast<uint8_t>(asc), static_cast<uint8_t>(ascq));
        const std::vector<uint8_t> descriptor = {0x72,
                                                 static_cast<uint8_t>(key),
                                                 static_cast<uint8_t>(asc),
                                                 static_cast<uint8_t>(ascq),
                                                 0,
                                                 0,
                                                 0,
                                                 0};
        for (const std::vector<uint8_t>* sense : {&fixed, &descriptor}) {
          const scsi::SenseInfo info = scsi::DecodeSense(sense->data(), sense->size());
          const int ours = ExitNumber(scsi::ExitCodeOfSense(info));
          const int reference =
              sg_err_category_sense(sense->data(), static_cast<int>(sense->size()));
          if (ours != reference) {
            ADD_FAILURE() << "sense " << std::hex << key << "/" << asc << "/" << ascq << " format "
                          << int{(*sense)[0]} << std::dec << ": " << ours << ", sg3_utils "
                          << reference;
            return;  // one is enough to see the fault; a million would hide it
          }
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 2 * 16 * 256 * 256);
}

// The path a failure takes (the 32-byte area as the platform leaves it), for each key
// and for the pairs with a category of their own, and the sense formats at their edges.
TEST(ExitCategory, DescribeFailureAgreesWithSg3UtilsOnTheSameBytes) {
  std::vector<std::vector<uint8_t>> senses;
  for (int key = 0; key < 16; ++key) {
    const auto k = static_cast<uint8_t>(key);
    for (const auto& [asc, ascq] : std::vector<std::pair<uint8_t, uint8_t>>{{0x00, 0x00},
                                                                            {0x20, 0x00},
                                                                            {0x20, 0x01},
                                                                            {0x21, 0x00},
                                                                            {0x21, 0x01},
                                                                            {0x10, 0x00},
                                                                            {0x10, 0xFF}})
      senses.push_back(FixedSense(k, asc, ascq));
  }
  senses.push_back({});                        // nothing
  senses.push_back({0x70, 0x00});              // cut before the key
  senses.push_back({0x70, 0x00, 0x05});        // the key only
  senses.push_back({0x72, 0x05});              // descriptor, too short
  senses.push_back({0x72, 0x05, 0x20});        // descriptor, ASC without ASCQ
  senses.push_back({0xF3, 0x0B, 0x10, 0x00});  // deferred, VALID bit
  senses.push_back(
      {0x70, 0, 0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0x20, 0x00});  // additional length before the ASC
  senses.push_back({0x70, 0, 0x05, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0x20, 0x07});  // the ASC only
  senses.push_back(
      {0x7F, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00});  // vendor-specific format
  senses.push_back(std::vector<uint8_t>(32, 0xA5));              // garbage
  for (const std::vector<uint8_t>& sense : senses) {
    std::string bytes;
    for (uint8_t b : sense) bytes += std::to_string(b) + " ";
    // The bytes the device sent, as they are...
    const int reference = sense.empty()
                              ? sg_err_category_sense(nullptr, 0)
                              : sg_err_category_sense(sense.data(), static_cast<int>(sense.size()));
    EXPECT_EQ(ExitNumber(scsi::ExitCodeOfSense(scsi::DecodeSense(sense.data(), sense.size()))),
              reference)
        << bytes;
    // ... and the 32-byte area the platform leaves them in, zero after them.
    const PassThroughResult result = CheckCondition(sense);
    EXPECT_EQ(DescribeFailure(result).exitCode,
              sg_err_category_sense(result.sense, sizeof result.sense))
        << bytes;
  }
  EXPECT_EQ(sg_err_category_sense(nullptr, 0), 98);  // no sense data at all
}

// The statuses other than GOOD and CHECK CONDITION: sg_lib.h's constant where it has
// one, as sg3_utils' response processing returns them, and 99 for any other.
TEST(ExitCategory, StatusesHaveSgLibConstants) {
  const std::pair<int, int> known[] = {
      {SAM_STAT_RESERVATION_CONFLICT, SG_LIB_CAT_RES_CONFLICT},
      {SAM_STAT_CONDITION_MET, SG_LIB_CAT_CONDITION_MET},
      {SAM_STAT_BUSY, SG_LIB_CAT_BUSY},
      {SAM_STAT_TASK_SET_FULL, SG_LIB_CAT_TS_FULL},
      {SAM_STAT_ACA_ACTIVE, SG_LIB_CAT_ACA_ACTIVE},
      {SAM_STAT_TASK_ABORTED, SG_LIB_CAT_TASK_ABORTED},
  };
  for (int status = 0; status < 256; ++status) {
    if (status == SAM_STAT_GOOD || status == SAM_STAT_CHECK_CONDITION) continue;
    int expected = SG_LIB_CAT_OTHER;
    for (const auto& [value, category] : known) {
      if (value == status) expected = category;
    }
    EXPECT_EQ(DescribeFailure(Status(static_cast<uint8_t>(status))).exitCode, expected) << status;
  }
  EXPECT_EQ(ExitNumber(ExitCode::Timeout), SG_LIB_CAT_TIMEOUT);
  EXPECT_EQ(ExitNumber(ExitCode::FileError), SG_LIB_FILE_ERROR);
  EXPECT_EQ(ExitNumber(ExitCode::Usage), SG_LIB_SYNTAX_ERROR);
  EXPECT_EQ(ExitNumber(ExitCode::SanityCheck), SG_LIB_CAT_MALFORMED);
}
#endif

// A failed call leaves open whether the command reached the device.
TEST(ExitCategory, FailedCallIsNotAnAnswer) {
  PassThroughResult timedOut;
  timedOut.sent = true;
  timedOut.failure.kind = platform::FailureKind::TimedOut;
  EXPECT_EQ(DescribeFailure(timedOut).exitCode, 33);
  EXPECT_FALSE(DescribeFailure(timedOut).deviceAnswered);
  PassThroughResult noCount;
  noCount.sent = noCount.callSucceeded = true;
  EXPECT_EQ(DescribeFailure(noCount).exitCode, 97);
  EXPECT_FALSE(DescribeFailure(noCount).deviceAnswered);
}

}  // namespace
