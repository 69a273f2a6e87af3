/*
 * Turns the outcome of each data-thread pass into a Decision, which holds a recovery step and the
 * log lines for it. transferFailed opens a stretch on an error and counts failures; it asks for
 * ClearHalt on a stall and for Reset once kResetAfter has passed since the stretch began.
 * passWithoutScreen counts within a stretch and otherwise tracks silence, and screenArrived closes
 * both. clearHaltEnded and resetEnded take the step's outcome; a Gone result sets gone_, which
 * mutes every failure call until a screen arrives.
 */
#include "link/stream_recovery.h"

namespace qx {

StreamRecovery::Decision StreamRecovery::screenArrived() {
  Decision d;
  gone_ = false;
  // The recovery line appears only if the silence line was logged, so short silences stay
  // unmentioned.
  if (silenceSaid_) d.lines << QStringLiteral("The unit answers again: screens arrive");
  silent_ = silenceSaid_ = false;
  // Outside a stretch only the silence state needed clearing.
  if (!inStretch_) return d;
  d.lines << (failed_ == 1 ? QStringLiteral("screens arrive again after 1 failed transfer")
                        : QStringLiteral("screens arrive again after %1 failed transfers").arg(failed_));
  inStretch_ = false;
  // Cleared so that the next stretch may have a reset of its own.
  resetDone_ = false;
  failed_ = 0;
  return d;
}

StreamRecovery::Decision StreamRecovery::transferFailed(TransferEnd end, Clock::time_point now) {
  Decision d;
  // Once the unit is gone, failures give neither lines nor steps.
  if (gone_) return d;
  if (end == TransferEnd::NoDevice) {
    gone_ = true;  // said by the connect sequence when the system reports the unplug
    return d;
  }
  ++failed_;
  silent_ = false;  // the stretch's own lines speak from here on
  if (!inStretch_) {
    inStretch_ = true;
    since_ = now;
    d.lines << QStringLiteral("Screen transfer failed: %1").arg(QLatin1String(describe(end)));
  }
  if (end == TransferEnd::Stall) d.step = Step::ClearHalt;
  // A due reset overrides ClearHalt: a stall 3.2 s after the stretch's first failure yields Reset
  // alone.
  if (const Step reset = resetIfDue(now, d.lines); reset != Step::None) d.step = reset;
  return d;
}

StreamRecovery::Decision StreamRecovery::passWithoutScreen(Clock::time_point now) {
  Decision d;
  if (gone_) return d;
  if (!inStretch_) {
    noteSilence(now, d.lines);
    return d;
  }
  ++failed_;
  // A refused or unanswered pass counts as a failure and can make the reset due, but it never
  // opens a stretch.
  d.step = resetIfDue(now, d.lines);
  return d;
}

StreamRecovery::Step StreamRecovery::resetIfDue(Clock::time_point now, QStringList& lines) {
  // Example: first failure at t, then a pass at t + 2.9 s gives None, while one at t + 3.0 s gives
  // Reset; resetDone_ keeps it to once per stretch.
  if (resetDone_ || now - since_ < kResetAfter) return Step::None;
  resetDone_ = true;
  lines << QStringLiteral("No screen for %1 s after %2 failed transfers: resetting the unit")
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(kResetAfter).count())
                            .arg(failed_);
  return Step::Reset;
}

void StreamRecovery::noteSilence(Clock::time_point now, QStringList& lines) {
  if (!silent_) {
    silent_ = true;
    silentSince_ = now;
  }
  // Example: silent since t, a pass at t + 1.2 s logs one line reading 1 s, because duration_cast
  // truncates; later passes add nothing.
  if (silenceSaid_ || now - silentSince_ < kSilentAfter) return;
  silenceSaid_ = true;
  lines << QStringLiteral("The unit does not answer: no screen for %1 s")
               .arg(std::chrono::duration_cast<std::chrono::seconds>(now - silentSince_).count());
}

QString StreamRecovery::clearHaltEnded(Recovery result) {
  if (result != Recovery::Gone) return {};  // a halt that stays is tried again next pass
  gone_ = true;
  return QStringLiteral("The unit has gone while its endpoint was cleared");
}

QString StreamRecovery::resetEnded(Recovery result) {
  switch (result) {
    case Recovery::Done: return QStringLiteral("The unit was reset");
    case Recovery::Failed: return QStringLiteral("The reset of the unit failed; the link keeps trying");
    case Recovery::Gone: break;
  }
  // Only Gone falls through to this point; Done and Failed leave the state as it was.
  gone_ = true;
  return QStringLiteral("The unit did not come back from the reset: handled as unplugged");
}

}  // namespace qx
