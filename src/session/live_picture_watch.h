#pragma once
// Tells a live picture from a frozen one. The picture is live while whole screens keep
// arriving over the link; once no screen has arrived for kFrozenAfter, the picture on show
// is stale and must be marked as such, whatever the reason: a stalled or failing unit, a
// paused data thread, a unit unplugged or never there (a picture frozen on purpose by
// "Dinamic View" is still fed by a live link and is not marked; the check box itself says
// it is frozen).
//
// The watch only compares numbers it is given; the caller reads the link's pulse and the
// clocks, so tests drive time by hand.

#include <chrono>
#include <cstdint>
#include <optional>

#include "link/usb_link.h"

namespace qx::session {

class LivePictureWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kFrozenAfter{1000};

  // Takes one reading of the link at `now`.
  void Observe(const LinkPulse& pulse, TimePoint now);

  bool Frozen() const { return frozen_; }
  // When the last screen was seen, over every connection so far.
  std::optional<TimePoint> LastScreen() const { return lastScreen_; }

 private:
  bool started_ = false;
  bool streaming_ = false;
  std::uint64_t screens_ = 0;
  TimePoint liveSince_{};  // the last screen, or the first reading if none came yet
  std::optional<TimePoint> lastScreen_;
  bool frozen_ = false;
};

}  // namespace qx::session
