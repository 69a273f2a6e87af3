#pragma once
// The instrument's sixteen keys as a control link may press them: the key bits of the
// wire (link/protocol.h) and the names the log gives them, which are the panel's
// captions. Anything else a page sends as a key is refused. A person presses a key a few
// times a second at most; a page that sends faster is held to that pace.

#include <chrono>
#include <cstdint>

#include "link/protocol.h"

namespace qx::share {

struct ShareKey {
  std::uint16_t bit;
  const char* name;
};

inline constexpr ShareKey kShareKeys[] = {
    {wire::kKeyProgramms, "Calibration"}, {wire::kKeyCalibration, "Test"}, {wire::kKeyTest, "Memory"},
    {wire::kKeyMemory, "Help"},           {wire::kKeyEscape, "Escape"},    {wire::kKeyUp, "Up"},
    {wire::kKeyLeft, "Left"},             {wire::kKeyRight, "Right"},      {wire::kKeyDown, "Down"},
    {wire::kKeyEnter, "Enter"},           {wire::kKeyLeftScreen, "Left screen"}, {wire::kKeyF1, "F1"},
    {wire::kKeyF2, "F2"},                 {wire::kKeyF3, "F3"},            {wire::kKeyF4, "F4"},
    {wire::kKeyRightScreen, "Right screen"},
};
static_assert(std::size(kShareKeys) == 16);

// The key with this bit, or null: a bit of none of the sixteen, or several bits at once.
const ShareKey* FindShareKey(long long bit);

// A person's pace: a burst of a few presses, then about ten a second. Time is passed in.
class KeyPace {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr int kBurst = 3;
  static constexpr std::chrono::milliseconds kInterval{100};

  // True when a press at `now` keeps to the pace (and counts it).
  bool Allow(TimePoint now);

 private:
  double credit_ = kBurst;
  TimePoint last_{};
  bool started_ = false;
};

}  // namespace qx::share
