/*
 * Tracks one run of repeats under a mutex: occurred says the first and counts the rest, ended
 * closes the run.
 */
#include "usb/warning_throttle.h"

namespace qx {

WarningThrottle::Say WarningThrottle::occurred(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Say say;
  if (!inRun_) {
    inRun_ = true;
    lastSaid_ = now;
    say.first = true;
    return say;
  }
  ++heldBack_;
  // With a 10 s interval and repeats at 0, 3 and 11 s: 0 is said, 11 reports 2 held back.
  if (now - lastSaid_ >= interval_) {
    say.heldBack = heldBack_;
    heldBack_ = 0;
    lastSaid_ = now;
  }
  return say;
}

std::uint64_t WarningThrottle::ended() {
  std::lock_guard lock(mutex_);
  inRun_ = false;
  const std::uint64_t held = heldBack_;
  heldBack_ = 0;
  return held;
}

}  // namespace qx
