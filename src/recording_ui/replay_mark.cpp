#include "recording_ui/replay_mark.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include "files/file_name.h"
#include "panel/main_form.h"
#include "record/elapsed_clock.h"
#include "ui/interface_language.h"

namespace qx::app {

namespace {
// Screens arrive 25 times a second; a few readings a second keep the seconds exact to the
// eye without redrawing the status bar for each screen.
constexpr int kReplayMarkTickMs = 250;
// The padding of the mark's style and a little air on either side of it.
constexpr int kReplayMarkMargins = 12;
}  // namespace

ReplayMark::ReplayMark(TMainForm& form, std::shared_ptr<const record::CapturePlayback> playback,
                       const QString& path)
    : QObject(&form), playback_(std::move(playback)), fileName_(files::ShownName(files::LastPartOf(path))) {
  mark_ = new QLabel();
  mark_->setObjectName(QStringLiteral("ReplayMark"));
  mark_->setAutoFillBackground(true);
  mark_->setStyleSheet(QStringLiteral("color: #0040a0; padding: 0 3px;"));
  form.AddStatusMark(mark_);
  mark_->show();
  mark_->ensurePolished();  // the font of its style, which the fitting below measures
  tick_ = new QTimer(this);
  tick_->setInterval(kReplayMarkTickMs);
  connect(tick_, &QTimer::timeout, this, &ReplayMark::showPosition);
  tick_->start();
  RetranslateOnLanguageChange(form, *this, [this] { showPosition(); });
  showPosition();
}

QString ReplayMark::MarkText() const { return markText(fileName_); }

QString ReplayMark::markText(const QString& fileName) const {
  return InterfaceText("Replay: %1, %2").arg(fileName, record::ElapsedClock(playback_->lastScreenUs()));
}

void ReplayMark::showPosition() {
  // The mark sits in the connection panel, which is narrow (a name as the recorder makes
  // them does not fit): a long file name gives way in its middle, so that "Replay" and the
  // time always show; the tool tip has it whole.
  QString text = MarkText();
  const QFontMetrics metrics = mark_->fontMetrics();
  const int room = mark_->parentWidget()->width() - kReplayMarkMargins;
  if (metrics.horizontalAdvance(text) > room) {
    const int nameRoom = room - metrics.horizontalAdvance(markText(QString()));
    text = markText(metrics.elidedText(fileName_, Qt::ElideMiddle, std::max(nameRoom, 0)));
  }
  if (mark_->text() == text) return;
  mark_->setText(text);
  mark_->setToolTip(MarkText());
  mark_->adjustSize();  // the window keeps the mark in its place at its new size
}

}  // namespace qx::app
