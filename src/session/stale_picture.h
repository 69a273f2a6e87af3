#pragma once
// Whether the picture on show is live, for all who show it: the desk's banner and the
// remote viewers' both follow this one judgement, so they come and go together. It reads
// the link's pulse a few times a second and after every screen (the session calls Poll
// when its consumers have drawn), so the banner goes with the very screen that ends a stall.
//
// Per reading it compares two numbers and reads the steady clock; the time of day is read
// only when someone asks since when.

#include <QObject>
#include <QTime>
#include <chrono>
#include <functional>
#include <optional>

#include "session/live_picture_watch.h"

class QTimer;

namespace qx::session {

class StalePicture : public QObject {
  Q_OBJECT

 public:
  struct Clock {
    std::function<LivePictureWatch::TimePoint()> now;
    std::function<QTime()> timeOfDay;
  };
  static Clock SystemClock();
  static constexpr std::chrono::milliseconds kPollInterval{200};

  // Starts reading `readPulse` on a timer at once.
  explicit StalePicture(std::function<LinkPulse()> readPulse, QObject* parent = nullptr, Clock clock = SystemClock());

  // Where the screens have a time of their own (a replay: the recorded time), "since when"
  // is by it instead of the time of day: `lastScreenTime` gives the time of the last screen.
  void SetScreenTime(std::function<QTime()> lastScreenTime) { screenTime_ = std::move(lastScreenTime); }

  // Where the screens can run out for good (a replay that has played its last screen),
  // `ended` says so; a frozen picture then gives that as its reason.
  void SetEndedCheck(std::function<bool()> ended) { ended_ = std::move(ended); }

  // One reading of the link.
  void Poll();

  bool Frozen() const { return watch_.Frozen(); }
  // When the last screen was shown, by the day's clock or the screens' own; nothing when no
  // screen was ever seen.
  std::optional<QTime> LastScreenAt() const;
  // The last reading, for the reason a frozen picture gives.
  const LinkPulse& Pulse() const { return lastPulse_; }
  // The screens have run out for good (see SetEndedCheck), as of the last reading.
  bool Ended() const { return lastEnded_; }

 signals:
  // The picture froze or came alive, or while frozen the reason changed.
  void Changed();

 private:
  std::function<LinkPulse()> readPulse_;
  Clock clock_;
  LivePictureWatch watch_;
  LinkPulse lastPulse_;
  std::function<QTime()> screenTime_;
  std::function<bool()> ended_;
  bool lastEnded_ = false;
  QTimer* timer_ = nullptr;
};

}  // namespace qx::session
