/*
 * Plays a whole capture file held in memory at its recorded pace, on the main thread. The reader
 * reads from bytes_, and event_ always holds the next screen still to be drawn. showDueScreens
 * draws every screen whose time since the first has passed on the steady clock, then scheduleNext
 * arms a single-shot timer for the next one. The end of the clip, or Stop, drops the reader and
 * the bytes and emits Finished.
 */
#include "journal_ui/clip_player.h"

#include <QTimer>
#include <algorithm>

namespace qx::app {

ClipPlayer::ClipPlayer(Draw draw, QObject* parent) : QObject(parent), draw_(std::move(draw)) {
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &ClipPlayer::showDueScreens);
}

ClipPlayer::~ClipPlayer() = default;

bool ClipPlayer::Play(const QByteArray& clip, QString* error) {
  // If a clip was playing, Stop emits Finished for it before the new one starts.
  Stop();
  // The reader reads from this copy, so it must stay unchanged as long as reader_ exists.
  bytes_ = clip;
  record::CaptureError readError;
  reader_ = record::CaptureReader::fromMemory(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes_.constData()), static_cast<std::size_t>(bytes_.size())),
      &readError);
  if (!reader_ || !readScreen()) {
    if (error) *error = reader_ ? QStringLiteral("the clip holds no screens") : QString::fromStdString(readError.text());
    reader_.reset();
    bytes_.clear();
    return false;
  }
  // Screen times are counted from the first screen, so playback starts at position 0.
  firstUs_ = event_.timeUs;
  positionUs_ = 0;
  startedAt_ = std::chrono::steady_clock::now();
  emit Started();
  // The first screen is due at once and is drawn before Play returns.
  showDueScreens();
  return true;
}

void ClipPlayer::Stop() {
  // Nothing plays, so there is no Finished to emit.
  if (!reader_) return;
  timer_->stop();
  reader_.reset();
  bytes_.clear();
  emit Finished();
}

bool ClipPlayer::readScreen() {
  while (reader_->next(event_))
    if (event_.kind == record::EventKind::Screen) return true;
  return false;
}

void ClipPlayer::showDueScreens() {
  if (!reader_) return;
  const auto elapsedUs = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - startedAt_).count());
  // Every screen that is due is drawn (a late timer catches up with a few draws): the
  // renderer draws a screen's blocks into the picture, so none may be passed over.
  while (event_.timeUs - firstUs_ <= elapsedUs) {
    positionUs_ = event_.timeUs - firstUs_;
    draw_(event_.screen.data);
    if (!readScreen()) {
      // The last screen has been drawn: playback ends just as Stop would end it.
      reader_.reset();
      bytes_.clear();
      emit Finished();
      return;
    }
  }
  scheduleNext();
}

void ClipPlayer::scheduleNext() {
  const auto elapsed = std::chrono::steady_clock::now() - startedAt_;
  // Example: the next screen is 40000 µs after the first and 25 ms have passed, so the timer is
  // set to 15 ms. A screen already late gives 0. A timer that fires early finds nothing due and
  // sets itself again.
  const auto dueIn = std::chrono::microseconds(event_.timeUs - firstUs_) -
                     std::chrono::duration_cast<std::chrono::microseconds>(elapsed);
  timer_->start(static_cast<int>(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(dueIn).count())));
}

}  // namespace qx::app
