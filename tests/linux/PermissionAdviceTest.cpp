// The advice for a missing right: which one, and how to get it.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/PermissionAdvice.h"
#include "platform/linux/SgFailure.h"

namespace {

// EPERM appears twice with different advice expected: while opening, it means access to the node;
// on a command, it means the capability. The neverSays texts make sure the advice for one isn't
// mixed with that for the other.
TEST(PermissionAdviceTest, NamesTheMissingRightAndHowToGetIt) {
  struct Case {
    const char* name;
    platform::CallFailure failure;
    bool whileOpening;
    std::vector<std::string> says;
    std::vector<std::string> neverSays;
  };
  const std::vector<std::string> access = {"/dev/sdb", "read and write access", "root",
                                           "disk", "sudo usermod -aG disk $USER",
                                           "log out and in again"};
  // The setcap text ends in a space because an argument follows it; what that argument is stays
  // unchecked.
  const std::vector<std::string> capability = {"/dev/sdb", "CAP_SYS_RAWIO", "0xD0-0xDF", "root",
                                               "sudo setcap cap_sys_rawio+ep "};
  const Case cases[] = {
      {"open refused with EACCES", linuxsg::FailureOfErrno(EACCES), true, access,
       {"CAP_SYS_RAWIO"}},
      {"open refused with EPERM", linuxsg::FailureOfErrno(EPERM), true, access, {"setcap"}},
      {"command refused with EPERM", linuxsg::FailureOfErrno(EPERM), false, capability,
       {"usermod"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string advice = linuxsg::PermissionAdvice(c.failure, c.whileOpening, "/dev/sdb");
    for (const std::string& text : c.says) EXPECT_NE(advice.find(text), std::string::npos) << text;
    for (const std::string& text : c.neverSays)
      EXPECT_EQ(advice.find(text), std::string::npos) << text;
    // The name of the error code must also appear, so the reader can match the advice to the
    // failure.
    EXPECT_NE(advice.find(c.failure.codeName), std::string::npos);
  }
}

// Errors that aren't about rights must give an empty string both while opening and on a command,
// so a caller can tell that there is nothing to add.
TEST(PermissionAdviceTest, NothingForOtherFailures) {
  for (int error : {ENOENT, EIO, EBUSY, ETIMEDOUT}) {
    SCOPED_TRACE(error);
    EXPECT_EQ(linuxsg::PermissionAdvice(linuxsg::FailureOfErrno(error), true, "/dev/sg1"), "");
    EXPECT_EQ(linuxsg::PermissionAdvice(linuxsg::FailureOfErrno(error), false, "/dev/sg1"), "");
  }
  // A default-constructed failure, which carries no errno from these tests, gets no advice either.
  EXPECT_EQ(linuxsg::PermissionAdvice(platform::CallFailure{}, false, "/dev/sg1"), "");
}

}  // namespace
