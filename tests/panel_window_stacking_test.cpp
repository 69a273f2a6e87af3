// A window shown from the main window comes up in front of it: it becomes the main
// window's transient (so a window manager stacks it above a window that stays on top),
// and it gets the focus, the first time and every time again.

#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>
#include <QWindow>

#include "ui/window_stacking.h"
#include "panel_test_support.h"

namespace {

TEST(WindowStacking, ShownWindowIsTheOwnersTransientAndActiveEveryTime) {
  QMainWindow owner(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  ASSERT_TRUE(qx::test::ShowActive(&owner));
  QDialog shown;  // no parent widget, like the link window

  for (int time = 0; time < 2; ++time) {
    qx::app::ShowInFront(&shown, &owner);
    ASSERT_NE(shown.windowHandle(), nullptr);
    EXPECT_EQ(shown.windowHandle()->transientParent(), owner.windowHandle());
    EXPECT_TRUE(shown.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&shown)) << "time " << time;
    owner.activateWindow();  // the user goes back to the main window
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
  }
  shown.hide();
  qx::app::ShowInFront(&shown, &owner);  // shown again after being closed
  EXPECT_TRUE(QTest::qWaitForWindowActive(&shown));
}

}  // namespace
