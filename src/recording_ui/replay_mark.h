#pragma once
// A replay must not pass for a live unit: while a capture plays, the main window's status
// bar carries "Replay: FILE, 00:01:23", the capture's file name and the recorded time of
// the screen on show (since the capture's first event), in the interface language.

#include <QObject>
#include <QString>
#include <memory>

#include "record/capture_playback.h"

class QLabel;
class QTimer;
class TMainForm;

namespace qx::app {

class ReplayMark : public QObject {
  Q_OBJECT

 public:
  // Adds the mark to `form`'s status bar, shown from now on. `path` is the capture's file.
  ReplayMark(TMainForm& form, std::shared_ptr<const record::CapturePlayback> playback, const QString& path);

  // The mark's whole text; the mark itself shortens a file name too long for its place.
  QString MarkText() const;

 private:
  QString markText(const QString& fileName) const;
  void showPosition();

  std::shared_ptr<const record::CapturePlayback> playback_;
  QString fileName_;
  QLabel* mark_ = nullptr;
  QTimer* tick_ = nullptr;
};

}  // namespace qx::app
