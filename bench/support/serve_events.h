#pragma once
// Serves the main thread's events for a while: what a benchmark does while the program's
// threads, timers and sockets run.

#include <QCoreApplication>
#include <QElapsedTimer>

namespace qx::bench {

inline void ServeEventsFor(qint64 ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace qx::bench
