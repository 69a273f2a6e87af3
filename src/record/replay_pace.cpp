#include "record/replay_pace.h"

#include <algorithm>

#include "link/usb_thread.h"

namespace qx::record {

namespace {

// A screen handed over later than this, unexcused, moves the timeline on.
constexpr std::chrono::milliseconds kLateAfter{40};
// What the data thread may wait after a failed transfer before its next request.
constexpr std::chrono::milliseconds kWaitAfterFailure{kDataThreadSleepTimeMs};
// A recorded gap is waited out whole up to this; a longer one (a clock that jumped)
// would not fit the wall clock's arithmetic, and no one waits a year for a replay.
constexpr std::uint64_t kLongestWaitUs = 366ull * 24 * 3600 * 1'000'000;

std::chrono::microseconds Microseconds(std::uint64_t us) {
  return std::chrono::microseconds(static_cast<std::int64_t>(std::min(us, kLongestWaitUs)));
}

}  // namespace

ReplayPace::Clock::time_point ReplayPace::DueAt(std::uint64_t recordedUs, Clock::time_point now) {
  if (!anchored_) {
    anchored_ = true;
    anchorWall_ = startingOver_ ? std::max(restartWall_, now) : now;
    anchorUs_ = recordedUs;
    startingOver_ = false;
  }
  // Recorded times only grow; a file that says otherwise plays the event at once.
  const std::uint64_t ahead = recordedUs > anchorUs_ ? recordedUs - anchorUs_ : 0;
  return anchorWall_ + std::chrono::duration_cast<Clock::duration>(Microseconds(ahead));
}

void ReplayPace::HandedOver(std::uint64_t recordedUs, Clock::time_point now, bool failedTransfer) {
  const Clock::time_point due = DueAt(recordedUs, now);
  const Clock::duration late = std::max(now - due, Clock::duration::zero());
  if (late > excused_ + kLateAfter) {
    // Late for a reason of its own (paused, busy): go on from now.
    anchorWall_ = now;
    excused_ = Clock::duration::zero();
  } else {
    // On time, or catching up after the data thread's own wait: the timeline holds.
    anchorWall_ = due;
    excused_ = std::min(excused_, late);
  }
  anchorUs_ = recordedUs;
  if (failedTransfer) excused_ += kWaitAfterFailure;
}

void ReplayPace::StartOver(std::uint64_t gapUs) {
  startingOver_ = anchored_;
  restartWall_ = anchorWall_ + std::chrono::duration_cast<Clock::duration>(Microseconds(gapUs));
  anchored_ = false;
  excused_ = Clock::duration::zero();
}

}  // namespace qx::record
