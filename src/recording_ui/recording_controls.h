#pragma once
// The main window's side of recording: File, "Record" / "Stop recording" (Ctrl+R) and
// "Record to file...", the same toggle on the tool bar, and a recording mark with the
// elapsed time in the status bar. The recorder does the work; this only starts it,
// stops it and says in the log how each recording ended. A recording that ends by itself
// (the unit unplugged, the disk full or too slow) is also said in the status bar and in a
// box over the main window, and so is one started from the window that cannot start.
// An end by itself is said in the log when it happens; the file's count follows once it
// is closed, or once the writer is given up on (a disk that takes no more data). A file
// renamed while it is written is said at once and named by its new name from then on; a
// file deleted ends the recording, said at once too.
//
// The box and the file sit behind std::function so that tests answer the box without a
// modal dialog and put a failing disk in the file's place; the real ones are the default.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "record/capture_recorder.h"
#include "record/capture_sink.h"

class QAction;
class QLabel;
class QTimer;
class QToolButton;
class TMainForm;

namespace qx::app {

// A capture's file name in `folder` after the moment it starts, never one that exists.
QString RecordingFilePath(const QString& folder, const QDateTime& when);

struct RecordingPrompts {
  // An error box: why a recording ended by itself or could not start.
  std::function<void(QWidget* parent, const QString& caption, const QString& text)> ShowError;
  // Whether to replace the existing file at `path`; true replaces it.
  std::function<bool(QWidget* parent, const QString& path)> AskReplace;
};

RecordingPrompts DialogRecordingPrompts();

class RecordingControls : public QObject {
  Q_OBJECT

 public:
  using HeaderSource = std::function<record::CaptureHeader()>;
  using LogSink = std::function<void(const QString& line)>;
  // Asks for a file to record into; nothing when the user cancels.
  using FileQuestion = std::function<std::optional<QString>(QWidget* parent)>;
  // Where a recording into `path` writes; null with `error` set when it cannot be made.
  using SinkOpener = std::function<std::unique_ptr<record::CaptureSink>(const QString& path,
                                                                         record::ExistingFile existing,
                                                                         std::string* error)>;

  // Adds the actions to `form`'s File menu and tool bar and the mark to its status bar.
  // `recorder` must outlive this object.
  RecordingControls(TMainForm& form, record::CaptureRecorder& recorder, HeaderSource header, LogSink log);
  ~RecordingControls() override;

  void SetFileQuestion(FileQuestion ask) { askFile_ = std::move(ask); }
  void SetPrompts(RecordingPrompts prompts) { prompts_ = std::move(prompts); }
  void SetSinkOpener(SinkOpener open) { openSink_ = std::move(open); }

  // Starts recording into `path`. False (and a log line, and `why`) when it cannot; the
  // menu and the tool bar also say why in a box. The defaults are the menu's: an
  // existing file is kept, an unplug ends the recording (and the window says so).
  bool StartRecording(const QString& path, record::ExistingFile existing = record::ExistingFile::Refuse,
                      record::AtUnplug atUnplug = record::AtUnplug::End, QString* why = nullptr);
  // Ends the running recording and says so in the log.
  void StopRecording();
  bool Recording() const;
  QString RecordingPath() const { return path_; }
  QString MarkText() const;
  // Screens taken from the unit that no recording of this program's run kept (storage
  // trouble, a stuck disk, a deleted file): what the program's exit status reports.
  std::uint64_t ScreensLost() const { return screensLost_; }

 signals:
  // A recording could not start or ended without being asked to: one line for someone
  // who is not watching the window (standard error).
  void Trouble(const QString& line);

 public slots:
  void RecordMenuClick();        // start into the snapshot folder, or stop
  void RecordToFileMenuClick();  // start into a file the user names

 private:
  void createActions(TMainForm& form);
  void createMark(TMainForm& form);
  void retranslate();
  void showState();
  void startFromWindow(const QString& path, record::ExistingFile existing);
  void refuseStart(const QString& path, const QString& why);
  void endingByItself(record::RecordingEnd end);
  void giveUpOnTheWriter();
  void fileMoved(const record::FileWhereabouts& whereabouts);
  void storageNotice(const std::string& line);
  void storageTrouble(const QString& line);
  void endedByItself(const record::RecordingSummary& summary);
  void logEnd(const record::RecordingSummary& summary);
  void sayEndInTheWindow(const record::RecordingSummary& summary);

  TMainForm& form_;
  record::CaptureRecorder& recorder_;
  HeaderSource header_;
  LogSink log_;
  FileQuestion askFile_;
  RecordingPrompts prompts_;
  SinkOpener openSink_;
  QString path_;
  QAction* recordAction_ = nullptr;
  QAction* recordToFileAction_ = nullptr;
  QToolButton* recordButton_ = nullptr;
  QLabel* mark_ = nullptr;
  QTimer* tick_ = nullptr;
  QTimer* patience_ = nullptr;  // for a writer that does not close the file after an end
  bool quitting_ = false;
  bool deleted_ = false;  // the file being recorded lost its last name
  std::uint64_t screensLost_ = 0;  // by the recordings that ended
  std::optional<record::RecordingEnd> ending_;  // an end by itself whose file is not closed yet
};

}  // namespace qx::app
