#pragma once
// Keeps a warning that repeats with every failed transfer from flooding standard error:
// the first of a run is said, the rest are counted and said as one line, at most once
// per interval while the run lasts and once more when it ends. Thread-safe.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace qx {

class WarningThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WarningThrottle(std::chrono::milliseconds interval = std::chrono::seconds(10)) : interval_(interval) {}

  struct Say {
    bool first = false;           // say the warning itself
    std::uint64_t heldBack = 0;   // say that this many more happened (0: nothing)
  };

  // One more occurrence of the warning.
  Say occurred(Clock::time_point now = Clock::now());
  // The run is over (things work again): how many were held back since last said.
  std::uint64_t ended();

 private:
  std::mutex mutex_;
  const std::chrono::milliseconds interval_;
  bool inRun_ = false;
  std::uint64_t heldBack_ = 0;
  Clock::time_point lastSaid_{};
};

}  // namespace qx
