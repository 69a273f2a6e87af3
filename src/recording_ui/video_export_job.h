#pragma once
// One video export running on a thread of its own, so the window stays live: the
// inputs are checked, the screens composed and written there, and progress and the
// outcome come back to the main thread as signals. Cancel stops it between screens;
// a cancelled or failed export leaves no file under the output's name.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

#include <atomic>
#include <cstdint>

namespace qx::app {

struct VideoExportRequest {
  QStringList inputs;  // capture files (or dumps), played in this order
  QString output;      // .gif or .mp4
  int scale = 1;       // 1 or 2
  QString stillRecording;  // the input being recorded right now, if any
  bool compatible = false;  // an MP4 in H.264 4:2:0 (export_mp4.h)
};

class VideoExportJob : public QObject {
  Q_OBJECT

 public:
  explicit VideoExportJob(QObject* parent = nullptr);
  // Waits for a running export to stop (cancelling it first).
  ~VideoExportJob() override;

  // Starts the export; false when one is still running.
  bool Start(const VideoExportRequest& request);
  void Cancel() { cancel_ = true; }
  bool IsRunning() const;

 signals:
  // On the main thread, at most every few screens.
  void Progress(qint64 done, qint64 total);
  // On the main thread, once per Start. `error` is empty when done or cancelled.
  void Finished(bool done, bool cancelled, const QString& error, const QString& notes);

 private:
  void Run(const VideoExportRequest& request);

  std::unique_ptr<QThread> thread_;
  std::atomic<bool> cancel_ = false;
};

}  // namespace qx::app
