#include "panel/frozen_picture_mark.h"

#include <QTimer>

#include "drawing/dx_draw.h"

namespace qx::app {

QString FrozenPictureText(std::optional<QTime> lastScreenAt) {
  if (!lastScreenAt) return InterfaceText("No live picture");
  return InterfaceText("No live picture since %1").arg(lastScreenAt->toString(QStringLiteral("HH:mm:ss")));
}

QString FrozenPictureReason(const LinkPulse& pulse) {
  if (pulse.paused) return InterfaceText("Paused: Continue in the USB events window");
  if (pulse.streaming) return InterfaceText("The unit sends no screens: see the USB events window");
  if (pulse.unitsListed) return InterfaceText("The unit cannot be read: see the USB events window");
  return InterfaceText("No QXC2207 unit: plug it in (man qx4470 says how to allow access), or try qx4470 --demo");
}

FrozenPictureMark::Clock FrozenPictureMark::SystemClock() {
  return {[] { return std::chrono::steady_clock::now(); }, [] { return QTime::currentTime(); }};
}

FrozenPictureMark::FrozenPictureMark(TDXDraw& draw, std::function<LinkPulse()> readPulse, QObject* parent,
                                     Clock clock)
    : QObject(parent), draw_(draw), readPulse_(std::move(readPulse)), clock_(std::move(clock)) {
  timer_ = new QTimer(this);
  timer_->setInterval(kPollInterval);
  connect(timer_, &QTimer::timeout, this, &FrozenPictureMark::Poll);
  timer_->start();
  // The picture's control hears of a language switch with its window.
  RetranslateOnLanguageChange(draw_, *this, [this] { Present(); });
}

void FrozenPictureMark::Poll() {
  const bool wasFrozen = watch_.Frozen();
  const LinkPulse pulse = readPulse_ ? readPulse_() : LinkPulse{};
  // The reason may change while the mark stays (unplugged after a stall, say).
  const bool reasonChanged = pulse.streaming != lastPulse_.streaming || pulse.paused != lastPulse_.paused ||
                             pulse.unitsListed != lastPulse_.unitsListed;
  lastPulse_ = pulse;
  watch_.Observe(pulse, clock_.now());
  if (watch_.Frozen() != wasFrozen || (watch_.Frozen() && reasonChanged)) Present();
}

void FrozenPictureMark::Present() {
  if (!watch_.Frozen()) {
    draw_.SetStaleMark(QString(), QString());
    return;
  }
  std::optional<QTime> lastScreenAt;
  if (const auto lastScreen = watch_.LastScreen()) {
    const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - *lastScreen);
    lastScreenAt = screenTime_ ? screenTime_() : clock_.timeOfDay().addMSecs(-static_cast<int>(ago.count()));
  }
  draw_.SetStaleMark(FrozenPictureText(lastScreenAt), FrozenPictureReason(lastPulse_));
}

}  // namespace qx::app
