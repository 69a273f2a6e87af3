#pragma once
// The composition root: what the running program is made of, and how the parts are wired
// to each other. The link session owns the link; the windows observe it and call it; the
// add-ons join the main window through its extension points.

#include <memory>

#include "app/command_line.h"
#include "app/desk_settings.h"
#include "journal/recent_screens.h"
#include "record/capture_recorder.h"
#include "session/link_session.h"
#include "share/live_share.h"

class TLinkForm;
class TMainForm;

namespace qx::app {

class JournalControls;
class RecordingControls;
class VideoExportControls;

class Program {
 public:
  // Builds the windows in the order of the start (the main window, then the link window,
  // whose creation connects to the first attached unit). Needs the application object.
  Program(session::Platform platform, const CommandLine& options);
  // Stops a recording, then the link (its data thread draws into the main window), then
  // closes the windows.
  ~Program();

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Starts what the options ask for and shows the main window. False, without showing
  // it, when a recording asked for cannot start (said on standard error).
  bool Start(const CommandLine& options);

  // Starts the remote live view as --share asks; false and a plain `error` when it cannot.
  // On success the links are written to standard error, one line each.
  bool StartSharing(const CommandLine& options, QString* error);

  // After the event loop: 3 when a recording lost screens (the count was said on
  // standard error), so that a script can tell; else 0.
  int ExitStatus() const;

  TMainForm& MainWindow() { return *mainForm_; }
  share::LiveShare& Sharing() { return *share_; }
  // Brings the main window to the front with the focus (a second start asked for it).
  void ShowInFront();

 private:
  void startAsAsked(const CommandLine& options);
  void showScreensInThePanel();
  void markStalePictures();
  void sendWhatThePanelPresses();
  // The connection and the rates in the main window's status bar.
  void showTheLinkOnTheStatusBar();
  void createLinkWindow();
  void connectToTheFirstUnit();
  void addRecordingAndExport(const CommandLine& options);
  void markTheReplay(const CommandLine& options);  // a replay must not pass for a live unit
  void addDemoFaults(const CommandLine& options);
  void watchDevices();
  void shareInTheDesksLanguage();
  void addSharingControls();  // File, "Share live view...", its tool bar button and mark
  // The ring of recent screens and the journal's controls: File, "Journal...", Mark.
  void addJournal(const CommandLine& options);
  // Where the ring's screens stand in time: the wall clock, or a replay's own time.
  std::int64_t screenTimelineUs() const;
  // The settings of the last run, where the command line does not decide otherwise.
  void applyKeptSettings(const CommandLine& options);
  void placeLinkWindowAsKept();
  void keepSettings();

  record::CaptureRecorder recorder_;  // the link's tap: outlives the session
  std::unique_ptr<session::LinkSession> session_;
  std::unique_ptr<TMainForm> mainForm_;
  std::unique_ptr<TLinkForm> linkForm_;
  RecordingControls* recording_ = nullptr;  // belongs to the main window
  VideoExportControls* videoExport_ = nullptr;  // belongs to the main window
  std::unique_ptr<share::LiveShare> share_;  // goes before the session it reads
  journal::RecentScreens recentScreens_;  // the seconds a mark keeps before it
  JournalControls* journal_ = nullptr;  // belongs to the main window
  SettingsReading kept_;  // as read at the start
  std::optional<StartLanguage> languageAsked_;
  std::optional<int> scaleAsked_;
  std::optional<share::ShareSettings> lastShared_;
};

}  // namespace qx::app
