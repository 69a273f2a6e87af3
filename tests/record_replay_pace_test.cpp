// The replay's pace on a virtual timeline: the data thread is played as it behaves (a
// request right after each screen, the rest of its pass waited out after a failed
// transfer, pauses), the wall clock is the test's, and what is checked is how far each
// screen is handed over from its recorded time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "link/usb_thread.h"
#include "record/replay_pace.h"

namespace {

using qx::record::ReplayPace;
using namespace std::chrono_literals;
using Clock = ReplayPace::Clock;

struct Recorded {
  std::uint64_t us;
  bool failed = false;
};

constexpr auto kDraw = 1ms;  // the data thread asks again this long after a screen

// Plays `events` once as the data thread asks for them, starting at `start` (advanced to
// where the thread stands at the end); `pauses` holds the data thread before the request
// for an event. Returns, for each event, how far behind its recorded time (counted from
// the first event) it was handed over.
std::vector<Clock::duration> Play(ReplayPace& pace, const std::vector<Recorded>& events, Clock::time_point& now,
                                  const std::map<std::size_t, Clock::duration>& pauses = {}) {
  std::vector<Clock::duration> behind;
  Clock::time_point first{};
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (const auto pause = pauses.find(i); pause != pauses.end()) now += pause->second;
    const Clock::time_point passStart = now;
    now = std::max(now, pace.DueAt(events[i].us, now));
    pace.HandedOver(events[i].us, now, events[i].failed);
    if (i == 0) first = now;
    behind.push_back((now - first) - std::chrono::microseconds(events[i].us - events[0].us));
    if (events[i].failed) {
      // A pass whose transfer failed early is made to last the whole SleepTime.
      now = std::max(now, passStart + std::chrono::milliseconds(qx::kDataThreadSleepTimeMs));
    } else {
      now += kDraw;
    }
  }
  return behind;
}

// Screens every 40 ms from 0, failed transfers at `failedAt` (indices).
std::vector<Recorded> Stream(std::size_t count, const std::vector<std::size_t>& failedAt = {}) {
  std::vector<Recorded> events;
  for (std::size_t i = 0; i < count; ++i) events.push_back({i * 40'000});
  for (const std::size_t i : failedAt) events[i].failed = true;
  return events;
}

struct PaceCase {
  const char* name;
  std::vector<Recorded> events;
  std::map<std::size_t, Clock::duration> pauses;
  Clock::duration mostBehind;   // no screen later than this
  Clock::duration lastBehind;   // where the last screen stands
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class ReplayPaceTimeline : public ::testing::TestWithParam<PaceCase> {};

TEST_P(ReplayPaceTimeline, ScreensKeepTheRecordedTimeline) {
  const PaceCase& c = GetParam();
  ReplayPace pace;
  Clock::time_point now{};
  const std::vector<Clock::duration> behind = Play(pace, c.events, now, c.pauses);
  Clock::duration most{};
  for (const Clock::duration b : behind) {
    EXPECT_GE(b, Clock::duration::zero()) << "a screen came before its time";
    most = std::max(most, b);
  }
  EXPECT_LE(most, c.mostBehind);
  EXPECT_EQ(behind.back(), c.lastBehind);
}

const PaceCase kPaceCases[] = {
    {"EvenScreens", Stream(50), {}, 0ms, 0ms},
    // Each failed transfer makes the data thread wait out its pass (about 0.46 s here),
    // where the recording has the next screen 40 ms later: the screens after it come at
    // once until the timeline is caught up, and nothing is lost per failure.
    {"FailedTransfersFollowedAtOnce", Stream(200, {20, 60, 100, 140}), {}, 500ms, 0ms},
    {"FailedTransfersInARow", Stream(200, {20, 21, 22, 23, 24}), {}, 2500ms, 0ms},
    // A pause is not caught up: the replay goes on from where it stood (the request
    // came 3 s after the one before, where it was due 40 ms after it).
    {"APauseMovesTheTimelineOn", Stream(50), {{25, 3s}}, 3s + kDraw - 40ms, 3s + kDraw - 40ms},
    {"APauseLongAfterAFailure", Stream(80, {20}), {{60, 3s}}, 3s + kDraw - 40ms, 3s + kDraw - 40ms},
};

INSTANTIATE_TEST_SUITE_P(Replay, ReplayPaceTimeline, ::testing::ValuesIn(kPaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A loop starts its next round a frame (or the last recorded interval) after the last
// screen, so a capture of one screen plays at the unit's pace.
TEST(ReplayPace, ALoopKeepsAtLeastAFrameBetweenRounds) {
  struct Case {
    std::vector<Recorded> round;
    std::uint64_t gapUs;
  };
  for (const Case& c : {Case{{{5'000}}, 40'000}, Case{Stream(3), 40'000}, Case{{{0}, {100'000}}, 100'000}}) {
    ReplayPace pace;
    Clock::time_point now{};
    std::vector<Clock::time_point> handed;
    for (int round = 0; round < 5; ++round) {
      for (const Recorded& event : c.round) {
        now = std::max(now, pace.DueAt(event.us, now));
        pace.HandedOver(event.us, now, false);
        handed.push_back(now);
        now += kDraw;
      }
      pace.StartOver(c.gapUs);
    }
    const auto roundLength = std::chrono::microseconds(c.round.back().us - c.round.front().us + c.gapUs);
    for (std::size_t i = c.round.size(); i < handed.size(); ++i)
      EXPECT_EQ(handed[i] - handed[i - c.round.size()], roundLength) << "screen " << i;
  }
}

// Times from anywhere in the 64-bit range wait at most a bounded time, without
// overflowing the clock's arithmetic.
TEST(ReplayPace, AJumpToTheEndOfTheClockWaitsABoundedTime) {
  ReplayPace pace;
  const Clock::time_point now{};
  pace.HandedOver(0, now, false);
  const Clock::time_point due = pace.DueAt(~0ull, now);
  EXPECT_GT(due, now);
  EXPECT_LE(due - now, std::chrono::hours(24 * 366));
  EXPECT_EQ(pace.DueAt(0, now + 1s), now) << "a time before the last plays at once";
}

}  // namespace
