#pragma once
// Plays a journal entry's clip in the main window's picture at its recorded pace: each
// screen goes to the same drawing the live screens go to (the tile renderer of the main
// window), while the composition root holds the live screens back. No thread of its own:
// a timer on the main thread, where the picture is drawn.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "record/capture_reader.h"

class QTimer;

namespace qx::app {

class ClipPlayer : public QObject {
  Q_OBJECT

 public:
  using Draw = std::function<void(std::span<const std::uint8_t> screen)>;
  explicit ClipPlayer(Draw draw, QObject* parent = nullptr);
  ~ClipPlayer() override;

  // Starts `clip` (a whole capture file) from its first screen; one playing before stops.
  // False with `error` set when it holds no screen that can be read.
  bool Play(const QByteArray& clip, QString* error);
  void Stop();
  bool Playing() const { return reader_ != nullptr; }
  // The recorded time of the screen on show, from the clip's first screen.
  std::uint64_t PositionUs() const { return positionUs_; }

 signals:
  void Started();
  void Finished();  // played to its end or stopped

 private:
  bool readScreen();  // the next screen into event_; false at the end
  void showDueScreens();
  void scheduleNext();

  Draw draw_;
  QTimer* timer_ = nullptr;
  QByteArray bytes_;  // the reader reads from here
  std::unique_ptr<record::CaptureReader> reader_;
  record::CaptureEvent event_;
  std::uint64_t firstUs_ = 0;
  std::uint64_t positionUs_ = 0;
  std::chrono::steady_clock::time_point startedAt_;
};

}  // namespace qx::app
