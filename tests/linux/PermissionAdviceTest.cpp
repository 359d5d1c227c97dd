// The advice for a missing right: which one, and how to get it.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/PermissionAdvice.h"
#include "platform/linux/SgFailure.h"

namespace {

TEST(PermissionAdviceTest, NamesTheMissingRightAndHowToGetIt) {
  struct Case {
    const char* name;
    platform::CallFailure failure;
    bool whileOpening;
    std::vector<std::string> says;
    std::vector<std::string> neverSays;
    const char* node = "/dev/sdb";
    const char* sgNode = "";
  };
  const std::vector<std::string> access = {
      "/dev/sdb", "read and write access",       "root",
      "disk",     "sudo usermod -aG disk $USER", "log out and in again"};
  const std::vector<std::string> capability = {"/dev/sdb", "CAP_SYS_RAWIO", "0xD0-0xDF", "root",
                                               "sudo setcap cap_sys_rawio+ep "};
  const Case cases[] = {
      {"open refused with EACCES",
       linuxsg::FailureOfErrno(EACCES),
       true,
       access,
       {"CAP_SYS_RAWIO"}},
      {"open refused with EPERM", linuxsg::FailureOfErrno(EPERM), true, access, {"setcap"}},
      {"command refused with EPERM",
       linuxsg::FailureOfErrno(EPERM),
       false,
       capability,
       {"usermod"}},
      // Through the block node the capability is needed; through the sg node of the
      // same device write access is enough: the advice names that node.
      {"command refused through the block node",
       linuxsg::FailureOfErrno(EPERM),
       false,
       {"/dev/sdb", "CAP_SYS_RAWIO", "whatever the node's access",
        "/dev/sg1 write access is enough", "checks commands only on a node opened read-only",
        "--device /dev/sg1", "sudo setcap cap_sys_rawio+ep "},
       {"usermod", "/dev/sgN"},
       "/dev/sdb",
       "/dev/sg1"},
      {"command refused through the block node, sg node unknown",
       linuxsg::FailureOfErrno(EPERM),
       false,
       {"CAP_SYS_RAWIO", "/dev/sgN", "modprobe sg"},
       {"usermod"},
       "/dev/sdb",
       ""},
      // The sg driver did not refuse it (it checks only read-only nodes): no advice to
      // use the node that was used.
      {"command refused through the sg node",
       linuxsg::FailureOfErrno(EPERM),
       false,
       {"/dev/sg1", "opened for writing", "comes from elsewhere", "CAP_SYS_RAWIO",
        "sudo setcap cap_sys_rawio+ep "},
       {"usermod", "write access is enough", "--device"},
       "/dev/sg1",
       "/dev/sg1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string advice =
        linuxsg::PermissionAdvice(c.failure, c.whileOpening, c.node, c.sgNode);
    for (const std::string& text : c.says) EXPECT_NE(advice.find(text), std::string::npos) << text;
    for (const std::string& text : c.neverSays)
      EXPECT_EQ(advice.find(text), std::string::npos) << text;
    EXPECT_NE(advice.find(c.failure.codeName), std::string::npos);
  }
}

TEST(PermissionAdviceTest, NothingForOtherFailures) {
  for (int error : {ENOENT, EIO, EBUSY, ETIMEDOUT}) {
    SCOPED_TRACE(error);
    EXPECT_EQ(linuxsg::PermissionAdvice(linuxsg::FailureOfErrno(error), true, "/dev/sg1"), "");
    EXPECT_EQ(linuxsg::PermissionAdvice(linuxsg::FailureOfErrno(error), false, "/dev/sg1"), "");
  }
  EXPECT_EQ(linuxsg::PermissionAdvice(platform::CallFailure{}, false, "/dev/sg1"), "");
}

}  // namespace
