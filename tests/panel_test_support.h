#pragma once
// Small helpers of the main window's tests: showing a window and waiting until it is
// active, so that keys typed with QTest reach its shortcuts as a real keyboard's would.

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QWidget>

#include <functional>

namespace qx::test {

// Serves events until `done` holds; false after a generous bound (a hang, not a timing).
inline bool SpinUntil(const std::function<bool()>& done, int boundMs = 5000) {
  QDeadlineTimer deadline(boundMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline bool ShowActive(QWidget* window) {
  window->show();
  window->activateWindow();
  return QTest::qWaitForWindowActive(window);
}

}  // namespace qx::test
