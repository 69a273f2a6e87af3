#include "panel/frozen_picture_mark.h"

#include <QTimer>

#include "drawing/dx_draw.h"

namespace qx::app {

QString FrozenPictureText(std::optional<QTime> lastScreenAt) {
  if (!lastScreenAt) return InterfaceText("No live picture");
  return InterfaceText("No live picture since %1").arg(lastScreenAt->toString(QStringLiteral("HH:mm:ss")));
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
  watch_.Observe(readPulse_ ? readPulse_() : LinkPulse{}, clock_.now());
  if (watch_.Frozen() != wasFrozen) Present();
}

void FrozenPictureMark::Present() {
  if (!watch_.Frozen()) {
    draw_.SetStaleMark(QString());
    return;
  }
  std::optional<QTime> lastScreenAt;
  if (const auto lastScreen = watch_.LastScreen()) {
    const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - *lastScreen);
    lastScreenAt = clock_.timeOfDay().addMSecs(-static_cast<int>(ago.count()));
  }
  draw_.SetStaleMark(FrozenPictureText(lastScreenAt));
}

}  // namespace qx::app
