// The throttle that keeps a warning repeated by every failed transfer off stderr: the
// first of a run is said, the rest are counted, said at most once per interval, and the
// count left is said when the run ends.

#include <gtest/gtest.h>

#include "usb/warning_throttle.h"

namespace {

using namespace std::chrono_literals;
using qx::WarningThrottle;

TEST(LinkWarningThrottle, SaysTheFirstThenCountsPerIntervalAndAtTheEnd) {
  WarningThrottle throttle(10s);
  const WarningThrottle::Clock::time_point t0{};
  // One failed transfer every 500 ms for 12 s.
  int said = 0;
  for (int i = 0; i < 24; ++i) {
    const WarningThrottle::Say say = throttle.occurred(t0 + i * 500ms);
    EXPECT_EQ(say.first, i == 0) << i;
    if (say.heldBack > 0) {
      ++said;
      EXPECT_EQ(i, 20) << "a count once the interval has passed";
      EXPECT_EQ(say.heldBack, 20u) << "every one after the first, this one too";
    }
  }
  EXPECT_EQ(said, 1);
  EXPECT_EQ(throttle.ended(), 3u) << "those since the last count";

  // A new run is said again; a run of one leaves nothing to count.
  EXPECT_TRUE(throttle.occurred(t0 + 20s).first);
  EXPECT_EQ(throttle.ended(), 0u);
  EXPECT_EQ(throttle.ended(), 0u) << "ending twice is harmless";
}

}  // namespace
