// A second start reaches the running copy through its socket: the running copy shows its
// window and answers; with no copy listening, or a socket left by a crashed one, the
// question ends at once with no answer, and a new copy takes the place over.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <future>

#include "app/running_copy.h"
#include "panel_test_support.h"

namespace {

using qx::app::AskRunningCopyToShow;
using qx::app::RunningCopyListener;

// Asks from another thread, as a second process would, while this one serves its loop.
bool AskWhileServing(const QString& path) {
  std::future<bool> asked = std::async(std::launch::async, [path] { return AskRunningCopyToShow(path); });
  qx::test::SpinUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
  return asked.get();
}

TEST(RunningCopy, ASecondStartBringsTheWindowUp) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = qx::app::RunningCopySocketPath(dir.filePath("QX4470.lock"));
  EXPECT_EQ(path, dir.filePath("QX4470.socket"));
  int shown = 0;
  RunningCopyListener listener(path, [&shown] { ++shown; });
  ASSERT_TRUE(listener.Listening());
  EXPECT_TRUE(AskWhileServing(path));
  EXPECT_TRUE(AskWhileServing(path));
  EXPECT_EQ(shown, 2);
}

TEST(RunningCopy, NoCopyNoAnswerAndACrashedCopysSocketIsTakenOver) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("QX4470.socket");
  EXPECT_FALSE(AskRunningCopyToShow(path, 500));
  {
    QFile left(path);  // what a copy that crashed leaves behind
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
  }
  EXPECT_FALSE(AskRunningCopyToShow(path, 500));
  int shown = 0;
  RunningCopyListener listener(path, [&shown] { ++shown; });
  EXPECT_TRUE(listener.Listening());
  EXPECT_TRUE(AskWhileServing(path));
  EXPECT_EQ(shown, 1);
}

}  // namespace
