#include "app/program.h"

#include <QFile>
#include <QJsonObject>
#include <cstdio>

#include "demo/demo_faults.h"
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
      mainForm_(std::make_unique<TMainForm>()) {
  startAsAsked(options);
  showScreensInThePanel();
  markStalePictures();
  sendWhatThePanelPresses();
  createLinkWindow();
  if (!options.replayPath.isEmpty())
    session_->AddPlainLine(QStringLiteral("Replaying %1: keys and commands reach no unit").arg(options.replayPath));
  addRecordingAndExport(options);
  markTheReplay(options);
  addDemoFaults(options);
  watchDevices();
  shareInTheDesksLanguage();
  addSharingControls();
}

Program::~Program() {
  if (recording_) recording_->StopRecording();  // when the loop ended without quitting
  share_.reset();
  linkForm_.reset();
  session_.reset();
  mainForm_.reset();
}

bool Program::Start(const CommandLine& options) {
  // An unattended recording goes on across unplugs: the session it records may outlast
  // any one plug-in of the unit.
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
  if (options.language == StartLanguage::Russian) mainForm_->RussainMenuClick();
  if (options.language == StartLanguage::English) mainForm_->InglishMenuClick();
  if (options.scale == 2) mainForm_->ScaleMenu_two_at_oneClick();
}

void Program::ShowInFront() {
  mainForm_->showNormal();
  mainForm_->raise();
  mainForm_->activateWindow();
}

void Program::showScreensInThePanel() {
  TMainForm* panel = mainForm_.get();
  session_->AddScreenConsumer([panel](std::span<const std::uint8_t> inData) { panel->DrawVideoData(inData); });
  QObject::connect(session_.get(), &session::LinkSession::StatusTextChanged, panel, &TMainForm::SetStatusText);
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
  QObject::connect(panel, &TMainForm::FormClosing, session, &session::LinkSession::CancelUSBThread);
  QObject::connect(panel, &TMainForm::Notice, session, &session::LinkSession::AddPlainLine);
}

void Program::createLinkWindow() {
  linkForm_ = std::make_unique<TLinkForm>(*session_);
  TLinkForm* linkForm = linkForm_.get();
  TMainForm* panel = mainForm_.get();
  // The instrument's keys work from either window.
  panel->PressKeysFrom(linkForm);
  QObject::connect(panel, &TMainForm::LinkWindowRequested, linkForm, [linkForm, panel] { qx::app::ShowInFront(linkForm, panel); });
}

void Program::addRecordingAndExport(const CommandLine& options) {
  session::LinkSession* session = session_.get();
  recording_ = new RecordingControls(
      *mainForm_, recorder_,
      [session] {
        return record::makeCaptureHeader(QX4470_VERSION, session->platform().source.get(),
                                         session->SelectedDevicePath().toStdString(),
                                         session->SelectedUnitText().toStdString());
      },
      [session](const QString& line) { session->AddPlainLine(line); });
  RecordingControls* recording = recording_;
  // With --verbose the log line reaches standard error already.
  if (!options.verbose)
    QObject::connect(recording, &RecordingControls::Trouble, recording,
                     [](const QString& line) { std::fprintf(stderr, "qx4470: %s\n", qUtf8Printable(line)); });
  new VideoExportControls(
      *mainForm_, [recording] { return recording->RecordingPath(); }, [recording] { return recording->Recording(); });
}

void Program::markTheReplay(const CommandLine& options) {
  if (const auto& playback = session_->platform().playback)
    new ReplayMark(*mainForm_, playback, options.replayPath);
}

void Program::addDemoFaults(const CommandLine& options) {
  AttachDemoFaults(session_->platform().simulatedBus, options.demoScript, *linkForm_);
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

void Program::addSharingControls() { new ShareControls(*mainForm_, *share_); }

bool Program::StartSharing(const CommandLine& options, QString* error) {
  share::ShareSettings settings;
  settings.address = options.shareAddress;
  settings.port = options.sharePort;
  settings.allowControl = options.shareControl;
  settings.certificateFile = options.shareCertificate;
  settings.keyFile = options.shareKey;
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
