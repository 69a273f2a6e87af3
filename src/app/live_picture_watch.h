#pragma once
// Tells a live picture from a frozen one. The picture is live while whole screens keep
// arriving over the link; once a unit is connected and no screen has arrived for
// kFrozenAfter, the picture on show is stale and must be marked as such, whatever the
// view options (a picture frozen on purpose by "Dinamic View" is still fed by a live link
// and is not marked; the check box itself says it is frozen).
//
// Without a connected unit nothing is marked: the status bar says so already.
//
// The watch only compares numbers it is given; the caller reads the link's pulse and the
// clocks, so tests drive time by hand.

#include <QTime>
#include <chrono>
#include <cstdint>
#include <optional>

#include "link/usb_link.h"

namespace qx::app {

class LivePictureWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kFrozenAfter{1000};

  // Takes one reading of the link at `now` (`wallNow`: the time of day then, remembered
  // as the time of the last screen when one has arrived since the last reading).
  void Observe(const LinkPulse& pulse, TimePoint now, QTime wallNow);

  bool Frozen() const { return frozen_; }
  // When the last screen was seen (time of day), over every connection so far.
  std::optional<QTime> LastScreenAt() const { return lastScreenAt_; }

 private:
  bool streaming_ = false;
  std::uint64_t screens_ = 0;
  TimePoint liveSince_{};  // the last screen, or the connection if none came since
  std::optional<QTime> lastScreenAt_;
  bool frozen_ = false;
};

}  // namespace qx::app
