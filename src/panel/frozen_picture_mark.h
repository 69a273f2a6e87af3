#pragma once
// Puts the stale mark on the main window's picture while the link delivers no screens
// (see LivePictureWatch), and takes it away with the next screen. It reads the link a few
// times a second and after every drawing call, so the mark goes with the very screen that
// ends the stall. The mark's text follows the interface language.
//
// Per reading it compares two numbers and reads the steady clock; the time of day is read,
// and a text made, only when the mark comes or goes or the language switches.

#include <QObject>
#include <QTime>
#include <chrono>
#include <functional>
#include <optional>

#include "ui/interface_language.h"
#include "panel/live_picture_watch.h"

class QTimer;
class TDXDraw;

namespace qx::app {

// The mark's text in the interface language: what is wrong, and since when when a screen
// was ever seen.
QString FrozenPictureText(std::optional<QTime> lastScreenAt);
// The line under it: why, as far as the link can tell, and what the user can do.
QString FrozenPictureReason(const LinkPulse& pulse);

class FrozenPictureMark : public QObject {
  Q_OBJECT

 public:
  struct Clock {
    std::function<LivePictureWatch::TimePoint()> now;
    std::function<QTime()> timeOfDay;
  };
  static Clock SystemClock();
  static constexpr std::chrono::milliseconds kPollInterval{200};

  // Starts reading `readPulse` at once; `draw` must outlive this object (make it a child of
  // the window that holds `draw`).
  FrozenPictureMark(TDXDraw& draw, std::function<LinkPulse()> readPulse, QObject* parent = nullptr,
                    Clock clock = SystemClock());

  // Where the screens have a time of their own (a replay: the recorded time), the mark says
  // since when by it instead of the time of day: `lastScreenTime` gives the time of the
  // last screen shown.
  void SetScreenTime(std::function<QTime()> lastScreenTime) { screenTime_ = std::move(lastScreenTime); }

  // One reading of the link; the timer calls it, and so does the frame sink after a drawing.
  void Poll();

  bool Shown() const { return watch_.Frozen(); }

 private:
  void Present();

  TDXDraw& draw_;
  std::function<LinkPulse()> readPulse_;
  Clock clock_;
  LivePictureWatch watch_;
  LinkPulse lastPulse_;
  std::function<QTime()> screenTime_;
  QTimer* timer_ = nullptr;
};

}  // namespace qx::app
