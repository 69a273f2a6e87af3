#pragma once
// The main window's side of the inspection journal: File, "Journal..." (open or create
// one), "Mark" (also Ctrl+J and a tool bar button) and "Journal report...", a mark in the
// status bar that says where a mark stands, and the journal window.
//
// A mark takes the picture exactly as shown (as Save does) and holds the picture while its
// note box is open; once the note is given and the screens of the seconds after the mark
// have come, it collects the clip from the ring of recent screens and adds the entry. Only
// when the journal has it on the disk does the mark show as kept (status bar and log).

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>

#include "journal/journal.h"
#include "journal/recent_screens.h"
#include "journal_ui/journal_window.h"
#include "record/capture_reader.h"

class QAction;
class QLabel;
class QTimer;
class QToolButton;
class TMainForm;

namespace qx::app {

class ClipPlayer;

// What a mark reads from the rest of the program, given by the composition root.
struct MarkSources {
  // Now, on the timeline the ring of recent screens is fed by (microseconds since
  // 1970-01-01 UTC: the wall clock for a unit, the capture's own time in a replay).
  std::function<std::int64_t()> timelineUs;
  QString replayFile;  // the capture being replayed; empty for a unit
  std::function<journal::UnitIdentity()> unit;
  std::function<record::CaptureHeader()> clipHeader;
  // Draws a screen in the main window's picture (a clip played back).
  std::function<void(std::span<const std::uint8_t> screen)> drawOnPanel;
  std::function<void(const QString& line)> log;  // a plain line of the "USB events" log
};

class JournalControls : public QObject {
  Q_OBJECT

 public:
  JournalControls(TMainForm& form, journal::RecentScreens& recent, MarkSources sources);
  ~JournalControls() override;

  // Opens (or creates) the journal at `path` in place of the one open; false with `error`.
  bool OpenJournal(const QString& path, QString* error);
  journal::Journal* CurrentJournal() const { return journal_.get(); }

  // While true the live screens must not reach the main window's picture: a mark's note
  // box is open (the picture stands as marked) or an entry's clip plays there.
  bool HoldsThePicture() const;
  QString MarkText() const;
  JournalWindow* Window() const { return window_; }
  // Keeps the marks still waiting for the seconds after them, with the clip so far (the
  // program ends); a failure is said in the log only.
  void KeepPendingMarks();

 public slots:
  void JournalMenuClick();
  void OpenAnotherJournal();
  void MarkMenuClick();
  void ReportMenuClick();
  void ShowJournalWindow();
  // Plays entry `id`'s clip in the main window's picture.
  void PlayClip(qint64 id);

 signals:
  void EntryKept(qint64 id);
  void JournalChanged();  // another journal was opened

 private:
  struct PendingMark {
    std::int64_t markUs = 0;
    journal::EntryContent content;
    std::chrono::steady_clock::time_point giveUpAt;
  };

  void createActions(TMainForm& form);
  void createMark(TMainForm& form);
  void retranslate();
  bool askForJournal();
  void askNote(PendingMark mark);
  void keepWhenClipComplete();
  enum class Telling { ByBox, InTheLogOnly };
  void keep(PendingMark& mark, Telling telling = Telling::ByBox);
  void showMark(const QString& text, const QString& colour);
  void clipEnded();
  void showClipPosition();

  TMainForm& form_;
  journal::RecentScreens& recent_;
  MarkSources sources_;
  std::unique_ptr<journal::Journal> journal_;
  QAction* journalAction_ = nullptr;
  QAction* markAction_ = nullptr;
  QAction* reportAction_ = nullptr;
  QToolButton* markButton_ = nullptr;
  QLabel* mark_ = nullptr;
  QTimer* waitForClip_ = nullptr;
  QTimer* replayTick_ = nullptr;
  bool noteOpen_ = false;
  std::deque<PendingMark> pending_;
  ClipPlayer* player_ = nullptr;
  int playingNumber_ = 0;
  QPointer<JournalWindow> window_;
  QString lastMarkText_;
};

}  // namespace qx::app
