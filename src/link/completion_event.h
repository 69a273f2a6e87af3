#pragma once
// An auto-reset event: set() wakes exactly one wait, which consumes the signal.
// The driver layer signals it when a request completes; callers wait with a bound.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qx {

class CompletionEvent {
 public:
  // Notifies while holding the lock: a waiter that wakes may destroy the event (its
  // request has ended), so set() must not touch it after the lock is released.
  void set() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    cv_.notify_one();
  }

  void reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }

  // True when the event was signalled within `timeout`; the signal is consumed.
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace qx
