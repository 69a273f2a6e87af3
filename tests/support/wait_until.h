#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace qx::test {

// Polls `condition` while serving the main thread's events and queued calls, up to a
// bound that only proves "it did not hang".
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qx::test
