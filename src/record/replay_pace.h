#pragma once
// When a replay hands each recorded event over: the recorded timeline laid onto the wall
// clock, which the caller passes in, so that every decision is a plain function of state
// and time.
//
// The timeline is kept through what the data thread does between its requests: after a
// failed transfer it waits out the rest of its pass (link/usb_thread.h) before it asks
// again, where the unit it was recorded from may have sent the next screen at once. That
// wait is excused: the screens after it come at once until the replay has caught up
// with its timeline. Any other lateness beyond a frame's worth (the data thread paused,
// a busy main thread) moves the timeline on from now, so that a pause never makes the
// replay rush through the missed time.
//
// Starting over (a loop) puts the first event of the new round at least a frame after
// the last of the old one, so a capture of one screen plays at the unit's pace instead
// of as fast as the data thread can ask.

#include <chrono>
#include <cstdint>

namespace qx::record {

class ReplayPace {
 public:
  using Clock = std::chrono::steady_clock;

  // The wall time at which the event recorded at `recordedUs` is due. The first event
  // (and the first after StartOver) sets where the timeline lies.
  Clock::time_point DueAt(std::uint64_t recordedUs, Clock::time_point now);

  // The event recorded at `recordedUs` was handed over at `now`. `failedTransfer`: it was
  // a screen transfer that failed, after which the data thread waits before asking again.
  void HandedOver(std::uint64_t recordedUs, Clock::time_point now, bool failedTransfer);

  // The replay starts again from its first event, `gapUs` after the last one.
  void StartOver(std::uint64_t gapUs);

 private:
  bool anchored_ = false;
  Clock::time_point anchorWall_{};
  std::uint64_t anchorUs_ = 0;
  Clock::duration excused_{};  // lateness the data thread's own waits explain
  bool startingOver_ = false;
  Clock::time_point restartWall_{};
};

}  // namespace qx::record
