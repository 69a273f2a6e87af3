/*
 * Keeps the picture control's stale mark in step with the stale-picture judgement. Present clears
 * the mark while the picture is live and otherwise sets its text and reason. It runs on each
 * Changed signal, on a language switch, and once at construction when the picture is already
 * frozen.
 */
#include "panel/frozen_picture_mark.h"

#include "drawing/dx_draw.h"

namespace qx::app {

QString FrozenPictureText(std::optional<QTime> lastScreenAt) {
  if (!lastScreenAt) return InterfaceText("No live picture");
  return InterfaceText("No live picture since %1").arg(lastScreenAt->toString(QStringLiteral("HH:mm:ss")));
}

// The checks run in order, so an ended replay wins over a pause, a pause over streaming, and
// streaming over a listed unit; when none of these holds, the no-unit text is given.
QString FrozenPictureReason(const LinkPulse& pulse, bool ended) {
  if (ended) return InterfaceText("Replay finished: the picture is the recording's last screen");
  if (pulse.paused) return InterfaceText("Paused: Continue in the USB events window");
  if (pulse.streaming) return InterfaceText("The unit sends no screens: see the USB events window");
  if (pulse.unitsListed) return InterfaceText("The unit cannot be read: see the USB events window");
  return InterfaceText("No QXC2207 unit: plug it in (man qx4470 says how to allow access), or try qx4470 --demo");
}

FrozenPictureMark::FrozenPictureMark(TDXDraw& draw, const session::StalePicture& stale, QObject* parent)
    : QObject(parent), draw_(draw), stale_(stale) {
  connect(&stale_, &session::StalePicture::Changed, this, &FrozenPictureMark::Present);
  // The picture's control hears of a language switch with its window.
  RetranslateOnLanguageChange(draw_, *this, [this] { Present(); });
  if (stale_.Frozen()) Present();
}

void FrozenPictureMark::Present() {
  if (!stale_.Frozen()) {
    draw_.SetStaleMark(QString(), QString());
    return;
  }
  draw_.SetStaleMark(FrozenPictureText(stale_.LastScreenAt()), FrozenPictureReason(stale_.Pulse(), stale_.Ended()));
}

}  // namespace qx::app
