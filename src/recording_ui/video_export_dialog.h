#pragma once
// File, "Export video...": the main window's side of turning a capture into a video.
// The entry asks which capture (the current recording or a chosen file), the format
// and the scale, then for the video's file name, and runs the export off the main
// thread behind a progress dialog that can cancel it.
//
// The questions sit behind std::function so that tests answer them without modal
// dialogs; DialogVideoExportPrompts() gives the real ones.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "ui/save_prompts.h"
#include "recording_ui/video_export_job.h"

class QAction;
class QProgressDialog;
class TMainForm;

namespace qx::app {

struct VideoExportChoice {
  QString capture;   // the capture file to export
  bool mp4 = false;  // MP4 (H.264), else an animated GIF
  int scale = 1;     // 1 or 2
  bool compatible = false;  // an MP4 in 4:2:0 that browsers play, else 4:4:4
};

struct VideoExportPrompts {
  // The export dialog: capture, format and scale, starting from `proposed`; nothing
  // when the user cancels. `current` is the current recording's file (empty: none).
  std::function<std::optional<VideoExportChoice>(QWidget* parent, const VideoExportChoice& proposed,
                                                  const QString& current)>
      AskChoice;
  // The video's file name; the program's own save dialog.
  std::function<std::optional<QString>(QWidget* parent, const SaveRequest& request)> AskOutput;
  // An information or error box; `written` names the file made (empty with an error), whose
  // folder the box offers to open.
  std::function<void(QWidget* parent, const QString& caption, const QString& text, bool error,
                     const QString& written)>
      ShowMessage;
};

VideoExportPrompts DialogVideoExportPrompts();

class VideoExportControls : public QObject {
  Q_OBJECT

 public:
  using CurrentCapture = std::function<QString()>;
  using RecordingNow = std::function<bool()>;

  // Adds "Export video..." to `form`'s File menu. `current` names the current (or last)
  // recording's file, empty when there is none; `recordingNow` says whether that
  // recording still runs.
  VideoExportControls(TMainForm& form, CurrentCapture current, RecordingNow recordingNow = {});

  void SetPrompts(VideoExportPrompts prompts) { prompts_ = std::move(prompts); }
  // The folder of the last video made (empty: none yet), where the next is proposed.
  QString OutputFolder() const;
  void SetOutputFolder(const QString& folder) { outputFolder_ = folder; }
  VideoExportJob& Job() { return job_; }

 public slots:
  void ExportVideoMenuClick();

 private:
  void Retranslate();
  void ShowProgress(qint64 done, qint64 total);
  void ExportFinished(bool done, bool cancelled, const QString& error, const QString& notes);

  TMainForm& form_;
  CurrentCapture current_;
  RecordingNow recordingNow_;
  VideoExportPrompts prompts_;
  VideoExportJob job_;
  QAction* action_ = nullptr;
  QPointer<QProgressDialog> progress_;
  VideoExportChoice lastChoice_;
  QString lastOutput_;
  QString outputFolder_;
};

}  // namespace qx::app
