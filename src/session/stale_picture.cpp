/*
 * Drives a LivePictureWatch from its own timer and from the session's calls after each screen.
 * Each Poll reads the pulse and the steady clock and passes them to the watch. It emits Changed
 * when the frozen judgement flips, or, while frozen, when streaming, pause, listed units or the
 * ended check differ from the previous reading. The day's clock is read only by LastScreenAt.
 */
#include "session/stale_picture.h"

#include <QTimer>

namespace qx::session {

StalePicture::Clock StalePicture::SystemClock() {
  return {[] { return std::chrono::steady_clock::now(); }, [] { return QTime::currentTime(); }};
}

StalePicture::StalePicture(std::function<LinkPulse()> readPulse, QObject* parent, Clock clock)
    : QObject(parent), readPulse_(std::move(readPulse)), clock_(std::move(clock)) {
  timer_ = new QTimer(this);
  timer_->setInterval(kPollInterval);
  connect(timer_, &QTimer::timeout, this, &StalePicture::Poll);
  timer_->start();
}

void StalePicture::Poll() {
  const bool wasFrozen = watch_.Frozen();
  const LinkPulse pulse = readPulse_ ? readPulse_() : LinkPulse{};
  // The reason may change while the picture stays frozen (unplugged after a stall, say).
  const bool ended = ended_ && ended_();
  const bool reasonChanged = pulse.streaming != lastPulse_.streaming || pulse.paused != lastPulse_.paused ||
                             pulse.unitsListed != lastPulse_.unitsListed || ended != lastEnded_;
  lastPulse_ = pulse;
  lastEnded_ = ended;
  watch_.Observe(pulse, clock_.now());
  if (watch_.Frozen() != wasFrozen || (watch_.Frozen() && reasonChanged)) emit Changed();
}

std::optional<QTime> StalePicture::LastScreenAt() const {
  const auto lastScreen = watch_.LastScreen();
  if (!lastScreen) return std::nullopt;
  // A screen time of its own wins, but only once some screen was seen; before that there is
  // nothing to report either way.
  if (screenTime_) return screenTime_();
  const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - *lastScreen);
  // Counted back from now: a screen seen 1500 ms ago on the steady clock, asked at 10:00:02.000 by
  // the day's clock, gives 09:59:59.500.
  return clock_.timeOfDay().addMSecs(-static_cast<int>(ago.count()));
}

}  // namespace qx::session
