// The libusb layer without a unit: how a failed open is told apart. (Requests on an
// opened unit are exercised against an emulated unit in tests/umockdev_link.)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "usb/libusb_driver.h"

namespace {

TEST(LinkLibusbDriver, OpenFailuresSayWhy) {
  qx::LibusbDriver driver;
  ASSERT_TRUE(driver.usable());
  QTemporaryDir dir;
  const std::string notAUnit = dir.filePath("not-a-unit").toStdString();
  const int fd = ::open(notAUnit.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);

  struct Case {
    const char* name;
    std::string path;
    qx::OpenFailure expected;
  };
  const Case cases[] = {
      {"no node at the path", "/dev/bus/usb/999/999", qx::OpenFailure::NotFound},
      {"a missing folder", dir.filePath("gone/001").toStdString(), qx::OpenFailure::NotFound},
      {"a file that is not a USB device", notAUnit, qx::OpenFailure::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto access : {qx::Access::Read, qx::Access::Write}) {
      qx::OpenFailure failure = qx::OpenFailure::None;
      EXPECT_EQ(driver.open(c.path, access, &failure), nullptr);
      EXPECT_EQ(failure, c.expected);
    }
  }
  EXPECT_EQ(driver.open("/dev/bus/usb/999/999", qx::Access::Read), nullptr) << "the reason is optional";
}

// A node this user may not open is told apart from a missing one: the link explains it.
// Root may open anything, so the check runs in a child that gives up its rights.
TEST(LinkLibusbDriver, ForbiddenNodeIsPermissionDenied) {
  qx::LibusbDriver driver;
  QTemporaryDir dir;
  const std::string node = dir.filePath("001").toStdString();
  const int fd = ::open(node.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ::chmod(dir.path().toLocal8Bit().constData(), 0755);
  if (geteuid() != 0) {
    ::chmod(node.c_str(), 0000);
    qx::OpenFailure failure = qx::OpenFailure::None;
    EXPECT_EQ(driver.open(node, qx::Access::Read, &failure), nullptr);
    EXPECT_EQ(failure, qx::OpenFailure::PermissionDenied);
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    qx::OpenFailure failure = qx::OpenFailure::None;
    const bool refused = driver.open(node, qx::Access::Write, &failure) == nullptr;
    _exit(refused && failure == qx::OpenFailure::PermissionDenied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "could not drop the rights";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a forbidden node must read as PermissionDenied";
}

}  // namespace
