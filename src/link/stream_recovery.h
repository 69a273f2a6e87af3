#pragma once
// What the data thread makes of the passes of its loop when transfers fail, and what it
// does about them. Bus errors come and go on long cables, hubs and worn connectors; a
// failed transfer fails its pass only, and the link mends what a unit can have:
//
// - a stalled screen endpoint is cleared at once;
// - a stretch without a screen that lasts kResetAfter from its first failed transfer
//   resets the unit, once per stretch; a unit that does not come back is gone;
// - the log gets one plain line at the first failure of a stretch, one for a reset, and
//   one when screens arrive again, never one a pass;
// - a unit that answers nothing (requests refused or left unanswered) for kSilentAfter
//   gets one line saying so, and one when screens arrive again, so that a stalled picture
//   and keys that end in "Bad" have a reason in the log.
//
// A stretch opens only with a transfer that ended with an error. A request the driver
// refused, or one that got no answer in time, counts within a stretch but opens none:
// the first is what a unit that has gone gives (the connect sequence handles unplugs),
// the second is an instrument that is busy or paused and is left to itself.
//
// Pure bookkeeping: the caller passes the time, does the step and writes the line.

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>

#include "link/driver.h"

namespace qx {

class StreamRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kResetAfter{3000};
  static constexpr std::chrono::milliseconds kSilentAfter{1000};

  enum class Step { None, ClearHalt, Reset };
  struct Decision {
    Step step = Step::None;
    QStringList lines;  // for the log, in order
  };

  Decision screenArrived();
  Decision transferFailed(TransferEnd end, Clock::time_point now);
  Decision passWithoutScreen(Clock::time_point now);  // refused, or no answer in time
  // The outcome of the step taken; the line to log (may be empty).
  QString clearHaltEnded(Recovery result);
  QString resetEnded(Recovery result);

  bool inStretch() const { return inStretch_; }
  bool unitGone() const { return gone_; }
  std::uint64_t failedTransfers() const { return failed_; }

 private:
  Step resetIfDue(Clock::time_point now, QStringList& lines);
  void noteSilence(Clock::time_point now, QStringList& lines);

  bool inStretch_ = false;
  bool resetDone_ = false;  // this stretch has had its reset
  bool gone_ = false;       // the unit has gone: nothing left to mend
  std::uint64_t failed_ = 0;
  Clock::time_point since_{};
  // Passes without a screen outside a stretch: since when, and whether the log has it.
  bool silent_ = false;
  bool silenceSaid_ = false;
  Clock::time_point silentSince_{};
};

}  // namespace qx
