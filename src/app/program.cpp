#include "app/program.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <QJsonObject>
#include <cstdio>

#include "demo/demo_faults.h"
#include "files/file_name.h"
#include "journal_ui/journal_controls.h"
#include "link/device_watcher.h"
#include "monitor/link_status_texts.h"
#include "monitor/property_report.h"
#include "monitor/link_form.h"
#include "panel/frozen_picture_mark.h"
#include "panel/main_form.h"
#include "record/unit_header.h"
#include "recording_ui/recording_controls.h"
#include "recording_ui/replay_mark.h"
#include "recording_ui/video_export_dialog.h"
#include "share/page_texts.h"
#include "share_ui/share_controls.h"
#include "ui/interface_language.h"
#include "ui/window_stacking.h"

namespace qx::app {

Program::Program(session::Platform platform, const CommandLine& options)
    : session_(std::make_unique<session::LinkSession>(std::move(platform), &recorder_)),
      mainForm_(std::make_unique<TMainForm>()),
      kept_(ReadDeskSettings(DeskSettingsPath())),
      languageAsked_(options.language) {
  if (options.scaleGiven) scaleAsked_ = options.scale;
  applyKeptSettings(options);
  startAsAsked(options);
  showScreensInThePanel();
  markStalePictures();
  sendWhatThePanelPresses();
  showTheLinkOnTheStatusBar();
  createLinkWindow();
  connectToTheFirstUnit();
  placeLinkWindowAsKept();
  // One line, in the log the operator reads, when the kept settings could not all be used.
  if (!kept_.problem.isEmpty()) session_->AddPlainLine(kept_.problem);
  if (!options.replayPath.isEmpty())
    session_->AddPlainLine(QStringLiteral("Replaying %1: keys and commands reach no unit").arg(files::ShownName(options.replayPath)));
  addRecordingAndExport(options);
  markTheReplay(options);
  addDemoFaults(options);
  watchDevices();
  shareInTheDesksLanguage();
  addSharingControls();
  addJournal(options);
}

Program::~Program() {
  keepSettings();
  // A mark whose seconds after it had not all come is kept with the clip so far, while
  // the session it logs to is still there.
  if (journal_) journal_->KeepPendingMarks();
  if (recording_) recording_->StopRecording();  // when the loop ended without quitting
  share_.reset();
  linkForm_.reset();
  session_.reset();
  mainForm_.reset();
}

bool Program::Start(const CommandLine& options) {
  // An unattended recording goes on across unplugs: the session it records may outlast
  // any one plug-in of the unit.
  if (!options.journalPath.isEmpty()) {
    QString error;
    if (!journal_->OpenJournal(options.journalPath, &error)) {
      std::fprintf(stderr, "qx4470: --journal: %s\n", qUtf8Printable(error));
      return false;
    }
  }
  if (!options.recordPath.isEmpty() &&
      !recording_->StartRecording(options.recordPath,
                                  options.force ? record::ExistingFile::Replace : record::ExistingFile::Refuse,
                                  record::AtUnplug::GoOn))
    return false;
  mainForm_->show();
  return true;
}

int Program::ExitStatus() const { return recording_ && recording_->ScreensLost() > 0 ? 3 : 0; }

void Program::startAsAsked(const CommandLine& options) {
  // Through the menus' own handlers, before the add-ons take their texts
  // and before the window is shown, so it opens at its size and in its language at once.
  if (options.language == StartLanguage::Russian) mainForm_->ShowInLanguage(InterfaceLanguage::Russian);
  if (options.language == StartLanguage::English) mainForm_->ShowInLanguage(InterfaceLanguage::English);
  if (options.scale == 2) mainForm_->ShowAtScale(2);
}

void Program::ShowInFront() {
  mainForm_->showNormal();
  mainForm_->raise();
  mainForm_->activateWindow();
}

void Program::showScreensInThePanel() {
  TMainForm* panel = mainForm_.get();
  // While the journal holds the picture (a mark's note box, an entry's clip playing) the
  // live screens go on everywhere else, but not into the main picture.
  session_->AddScreenConsumer([this, panel](std::span<const std::uint8_t> inData) {
    if (journal_ && journal_->HoldsThePicture()) return;
    panel->DrawVideoData(inData);
  });
  const UsbLink* link = &session_->Link();
  panel->SetPictureUnit([link] { return link->SelectedUnitName(); });
}

void Program::markStalePictures() {
  new FrozenPictureMark(mainForm_->DrawingControl(), session_->Staleness(), mainForm_.get());
}

void Program::sendWhatThePanelPresses() {
  session::LinkSession* session = session_.get();
  TMainForm* panel = mainForm_.get();
  QObject::connect(panel, &TMainForm::KeyPressed, session, &session::LinkSession::PressKey);
  QObject::connect(panel, &TMainForm::RestartPressed, session, &session::LinkSession::RestartInstrument);
  QObject::connect(panel, &TMainForm::KeyLockPressed, session, &session::LinkSession::LockInstrumentKeys);
  QObject::connect(panel, &TMainForm::FormClosing, session, [session] { session->Link().CancelUSBThread(); });
  QObject::connect(panel, &TMainForm::Notice, session, &session::LinkSession::AddPlainLine);
}

void Program::showTheLinkOnTheStatusBar() {
  // The texts live as long as the link they are made from.
  auto* texts = new monitor::LinkStatusTexts(session_->Link(), &session_->Staleness(), session_.get());
  QObject::connect(texts, &monitor::LinkStatusTexts::StatusTextChanged, mainForm_.get(), &TMainForm::SetStatusText);
}

void Program::createLinkWindow() {
  linkForm_ = std::make_unique<TLinkForm>(*session_);
  TLinkForm* linkForm = linkForm_.get();
  TMainForm* panel = mainForm_.get();
  // The instrument's keys work from either window.
  panel->PressKeysFrom(linkForm);
  QObject::connect(panel, &TMainForm::LinkWindowRequested, linkForm, [linkForm, panel] { qx::app::ShowInFront(linkForm, panel); });
}

void Program::connectToTheFirstUnit() {
  // As on a "devices changed" notice; the link window, made just before, logs it.
  session_->Link().WMDeviceChange(kDevNodesChanged);
}

void Program::addRecordingAndExport(const CommandLine& options) {
  session::LinkSession* session = session_.get();
  recording_ = new RecordingControls(
      *mainForm_, recorder_,
      [session] {
        return record::makeCaptureHeader(QX4470_VERSION, session->platform().source.get(),
                                         session->Link().SelectedDevicePath().toStdString(),
                                         session->Link().SelectedUnitName().toStdString());
      },
      [session](const QString& line) { session->AddPlainLine(line); });
  RecordingControls* recording = recording_;
  // With --verbose the log line reaches standard error already.
  if (!options.verbose)
    QObject::connect(recording, &RecordingControls::Trouble, recording,
                     [](const QString& line) { std::fprintf(stderr, "qx4470: %s\n", qUtf8Printable(line)); });
  videoExport_ = new VideoExportControls(
      *mainForm_, [recording] { return recording->RecordingPath(); }, [recording] { return recording->Recording(); });
  videoExport_->SetOutputFolder(kept_.settings.exportFolder);
}

void Program::markTheReplay(const CommandLine& options) {
  if (const auto& playback = session_->platform().playback)
    new ReplayMark(*mainForm_, playback, options.replayPath);
}

void Program::addDemoFaults(const CommandLine& options) {
  AttachDemoFaults(SimulatedBusOf(session_->platform()), options.demoScript, *linkForm_);
}

void Program::shareInTheDesksLanguage() {
  share_ = std::make_unique<share::LiveShare>(*session_);
  share::LiveShare* share = share_.get();
  const auto tellLanguage = [share] {
    QJsonObject texts;
    for (const char* english : share::kPageTexts) texts.insert(QLatin1String(english), InterfaceText(english));
    share->SetLanguage(CurrentInterfaceLanguage() == InterfaceLanguage::Russian ? QStringLiteral("ru") : QStringLiteral("en"),
                       texts);
  };
  tellLanguage();
  RetranslateOnLanguageChange(*mainForm_, *share_, tellLanguage);
}

void Program::addSharingControls() {
  auto* controls = new ShareControls(*mainForm_, *share_);
  QObject::connect(mainForm_.get(), &TMainForm::DynamicViewChanged, share_.get(),
                   [share = share_.get()](bool following) { share->SetDeskHeld(!following); });
  const DeskSettings& kept = kept_.settings;
  share::ShareSettings proposed;
  proposed.address = kept.shareAddress;
  proposed.port = static_cast<quint16>(kept.sharePort);
  proposed.allowControl = kept.shareControl;
  controls->SetProposed(proposed);
  share::LiveShare* share = share_.get();
  // The way the view was last shared is the way the next run proposes. However sharing
  // starts (--share or the dialog), what the user may not have meant is said on standard
  // error too, where whoever started the program looks.
  QObject::connect(share, &share::LiveShare::SharingChanged, mainForm_.get(), [this, share](bool sharing) {
    if (!sharing) return;
    lastShared_ = share->Running();
    for (const QString& warning : share->StartWarnings()) std::fprintf(stderr, "qx4470: %s\n", qUtf8Printable(warning));
  });
}

std::int64_t Program::screenTimelineUs() const {
  // A replay's screens carry the time they were recorded at: a mark in a replay is a mark
  // of that moment, and its clip the recorded seconds around it.
  if (const auto& playback = session_->platform().playback)
    return playback->header().startTimeMs * 1000 + static_cast<std::int64_t>(playback->lastScreenUs());
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void Program::addJournal(const CommandLine& options) {
  session::LinkSession* session = session_.get();
  session_->AddScreenConsumer(
      [this](std::span<const std::uint8_t> inData) { recentScreens_.add(inData, screenTimelineUs()); });
  TMainForm* panel = mainForm_.get();
  MarkSources sources;
  sources.timelineUs = [this] { return screenTimelineUs(); };
  // The journal keeps the name as text: a name holding bytes that are not text keeps them as \xNN.
  sources.replayFile =
      options.replayPath.isEmpty() ? QString() : files::ShownName(QFileInfo(options.replayPath).absoluteFilePath());
  sources.unit = [session] {
    journal::UnitIdentity unit;
    unit.name = session->Link().SelectedUnitName();
    // What the property report says of the unit, as the "USB events" window shows it.
    if (session->Link().SelectedUnit() >= 0) {
      QStringList lines;
      monitor::ReportDeviceProperties(session->Link().SelectedUnit(), session->Link().Devices(),
                                      [&lines](const QString& line) { lines << line; });
      unit.properties = lines.join(QLatin1Char('\n')).trimmed();
    }
    return unit;
  };
  sources.clipHeader = [session] {
    return record::makeCaptureHeader(QX4470_VERSION, session->platform().source.get(),
                                     session->Link().SelectedDevicePath().toStdString(),
                                     session->Link().SelectedUnitName().toStdString());
  };
  sources.drawOnPanel = [panel](std::span<const std::uint8_t> screen) { panel->DrawVideoData(screen); };
  sources.log = [session](const QString& line) { session->AddPlainLine(line); };
  journal_ = new JournalControls(*mainForm_, recentScreens_, std::move(sources));
}

void Program::applyKeptSettings(const CommandLine& options) {
  const DeskSettings& kept = kept_.settings;
  // Through the menus' own handlers, like the command line's choices after them.
  if (kept.russian && !options.language) mainForm_->ShowInLanguage(InterfaceLanguage::Russian);
  if (kept.scale == 2 && !options.scaleGiven) mainForm_->ShowAtScale(2);
  if (kept.mainWindowAt) mainForm_->SetFirstPlace(*kept.mainWindowAt);
  if (!kept.snapshotFolder.isEmpty()) mainForm_->SetSnapshotFolder(kept.snapshotFolder);
  if (!kept.saveFolder.isEmpty()) mainForm_->SetSaveFolder(kept.saveFolder);
}

void Program::placeLinkWindowAsKept() {
  const std::optional<QPoint>& at = kept_.settings.linkWindowAt;
  // A move before the first show is where it first shows, instead of the centre.
  if (at && FitsOnAScreen(QRect(*at, linkForm_->size()))) linkForm_->move(*at);
}

void Program::keepSettings() {
  DeskSettings keep = kept_.settings;
  // A choice of the command line is for its start: kept is what the operator chose in the
  // menus since, if anything.
  const bool russian = CurrentInterfaceLanguage() == InterfaceLanguage::Russian;
  const bool askedRussian = languageAsked_ == StartLanguage::Russian;
  if (!languageAsked_ || russian != askedRussian) keep.russian = russian;
  const int scale = mainForm_->ChosenScale();
  if (!scaleAsked_ || scale != *scaleAsked_) keep.scale = scale;
  // Only a window that was ever shown has a place of its own.
  if (mainForm_->windowHandle()) keep.mainWindowAt = mainForm_->pos();
  if (linkForm_ && linkForm_->windowHandle()) keep.linkWindowAt = linkForm_->pos();
  if (const std::optional<QString> folder = mainForm_->KnownSnapshotFolder()) keep.snapshotFolder = *folder;
  if (const QString folder = mainForm_->SaveFolder(); !folder.isEmpty()) keep.saveFolder = folder;
  if (videoExport_) {
    if (const QString folder = videoExport_->OutputFolder(); !folder.isEmpty()) keep.exportFolder = folder;
  }
  if (lastShared_) {
    keep.shareAddress = lastShared_->address;
    keep.sharePort = lastShared_->port ? lastShared_->port : share::kDefaultSharePort;
    keep.shareControl = lastShared_->allowControl;
  }
  if (!WriteDeskSettings(DeskSettingsPath(), keep))
    std::fprintf(stderr, "qx4470: the settings could not be kept in %s\n", qUtf8Printable(DeskSettingsPath()));
}

bool Program::StartSharing(const CommandLine& options, QString* error) {
  share::ShareSettings settings;
  settings.address = options.shareAddress;
  settings.port = options.sharePort;
  settings.allowControl = options.shareControl;
  settings.certificateFile = options.shareCertificate;
  settings.keyFile = options.shareKey;
  settings.maxViewers = options.shareViewers;
  if (!share_->Start(settings, error)) return false;
  std::fprintf(stderr, "View link: %s\n", qUtf8Printable(share_->ViewLink()));
  if (options.shareControl) std::fprintf(stderr, "Control link: %s\n", qUtf8Printable(share_->ControlLink()));
  return true;
}

void Program::watchDevices() {
  if (!session_->StartWatchingDevices())
    qWarning("qx4470: device notifications are unavailable; plugged units are found at the next start");
}

}  // namespace qx::app
