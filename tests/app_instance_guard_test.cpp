/*
 * Tests a per-name single-instance lock kept as a file in a session folder, and the helper that
 * makes a private folder for the user. A guard built from a name and a folder reports Acquired,
 * HeldByAnother or Unavailable, and its lock is released when the guard object is destroyed. The
 * helper returns an empty path with an error when its folder is a link or a plain file, and sets a
 * reused folder back to mode 0700.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/instance_guard.h"

using qx::InstanceGuard;

TEST(InstanceGuard, SecondGuardInTheSameSessionIsRefusedUntilTheFirstEnds) {
  QTemporaryDir session;
  auto first = std::make_unique<InstanceGuard>("QX4470", session.path());
  ASSERT_EQ(first->state(), InstanceGuard::State::Acquired) << first->error().toStdString();
  // The lock path is the folder, then the name, then ".lock".
  EXPECT_EQ(first->lockPath(), session.path() + "/QX4470.lock");

  InstanceGuard second("QX4470", session.path());
  EXPECT_EQ(second.state(), InstanceGuard::State::HeldByAnother);

  first.reset();  // the first copy ends: its lock goes with it
  InstanceGuard third("QX4470", session.path());
  EXPECT_EQ(third.state(), InstanceGuard::State::Acquired);
}

TEST(InstanceGuard, OtherNamesDoNotBlock) {
  QTemporaryDir session;
  InstanceGuard a("QX4470", session.path());
  InstanceGuard b("QX4471", session.path());
  EXPECT_EQ(a.state(), InstanceGuard::State::Acquired);
  EXPECT_EQ(b.state(), InstanceGuard::State::Acquired);
}

TEST(InstanceGuard, LockFileThatIsASymbolicLinkIsNotFollowed) {
  QTemporaryDir session;
  QTemporaryDir elsewhere;
  const QString target = elsewhere.path() + "/victim";
  // The link points at a file that does not exist yet, so finding no file at the target afterwards
  // shows the guard did not open through the link.
  ASSERT_TRUE(QFile::link(target, session.path() + "/QX4470.lock"));
  InstanceGuard guard("QX4470", session.path());
  EXPECT_EQ(guard.state(), InstanceGuard::State::Unavailable);
  EXPECT_FALSE(QFile::exists(target)) << "the guard created a file through a link";
}

TEST(InstanceGuard, PrivateFolderIsCreatedPrivateAndReused) {
  QTemporaryDir parent;
  QString error;
  const QString dir = InstanceGuard::privateRuntimeDir(parent.path(), &error);
  ASSERT_FALSE(dir.isEmpty()) << error.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
  // Only the permission bits are compared: 0700 is read, write and search for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(QFile::encodeName(dir).constData(), 0777);  // someone opened it up
  // The second call must return the same path, and the stat that follows checks the mode was
  // narrowed again.
  EXPECT_EQ(InstanceGuard::privateRuntimeDir(parent.path(), &error), dir);
  ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder must be made private again";
}

TEST(InstanceGuard, PrivateFolderThatIsASymbolicLinkIsRefused) {
  QTemporaryDir parent;
  QTemporaryDir planted;  // another user's folder, say
  // The link is planted at parent/qx4470-<uid>, the name the helper is expected to use for its
  // folder.
  const QString name = QStringLiteral("%1/qx4470-%2").arg(parent.path()).arg(getuid());
  ASSERT_TRUE(QFile::link(planted.path(), name));
  QString error;
  EXPECT_TRUE(InstanceGuard::privateRuntimeDir(parent.path(), &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
}

TEST(InstanceGuard, PrivateFolderThatIsAFileIsRefused) {
  QTemporaryDir parent;
  QFile file(QStringLiteral("%1/qx4470-%2").arg(parent.path()).arg(getuid()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  QString error;
  // Only the empty result is checked here, not the error text.
  EXPECT_TRUE(InstanceGuard::privateRuntimeDir(parent.path(), &error).isEmpty());
}
