// The advice for a missing right: which one, and how to get it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// Joining the node's group helps only when the group may read and write it; the group
// named is the node's own.
TEST(PermissionAdviceTest, OpenAdviceFollowsTheNodesMode) {
  linuxsg::NodeAccess ownerOnly;
  ownerOnly.known = true;
  ownerOnly.group = "root";
  ownerOnly.mode = 0600;
  std::string advice =
      linuxsg::PermissionAdvice(linuxsg::FailureOfErrno(EACCES), true, "/dev/sg3", "", ownerOnly);
  for (const char* text : {"/dev/sg3", "only its owner", "mode 0600, group root",
                           "does not give it", "GROUP=\"disk\", MODE=\"0660\"", "root (sudo)"})
    EXPECT_NE(advice.find(text), std::string::npos) << text;
  EXPECT_EQ(advice.find("members of its group"), std::string::npos);

  linuxsg::NodeAccess groupWritable;
  groupWritable.known = true;
  groupWritable.groupMayReadWrite = true;
  groupWritable.group = "plugdev";
  groupWritable.mode = 0660;
  advice = linuxsg::PermissionAdvice(linuxsg::FailureOfErrno(EACCES), true, "/dev/sg3", "",
                                     groupWritable);
  for (const char* text : {"members of its group (plugdev)", "sudo usermod -aG plugdev $USER"})
    EXPECT_NE(advice.find(text), std::string::npos) << text;
  EXPECT_EQ(advice.find("disk"), std::string::npos);
}

TEST(PermissionAdviceTest, AccessOfReadsTheNodesMode) {
  const std::string path =
      ::testing::TempDir() + "permission-advice-node-" + std::to_string(getpid());
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  linuxsg::NodeAccess access = linuxsg::AccessOf(path);
  EXPECT_TRUE(access.known);
  EXPECT_FALSE(access.groupMayReadWrite);
  EXPECT_EQ(access.mode, 0600u);
  EXPECT_FALSE(access.group.empty());
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  access = linuxsg::AccessOf(path);
  EXPECT_TRUE(access.groupMayReadWrite);
  EXPECT_EQ(access.mode, 0660u);
  std::remove(path.c_str());
  EXPECT_FALSE(linuxsg::AccessOf(path).known);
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
