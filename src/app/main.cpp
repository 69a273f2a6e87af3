// Entry: one copy per session, the main window first, then the link window (whose
// creation connects to the first attached unit), the event loop, and an orderly end.

#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <memory>

#include "app/application.h"
#include "app/command_line.h"
#include "app/demo_faults.h"
#include "app/frozen_picture_mark.h"
#include "app/instance_guard.h"
#include "app/link_platform.h"
#include "app/main_form.h"
#include "app/recording_controls.h"
#include "app/video_export_dialog.h"
#include "app/termination_signal.h"
#include "app/test_key_presses.h"
#include "app/window_stacking.h"
#include "monitor/link_form.h"
#include "view/widgets/dx_draw.h"
#include "record/capture_recorder.h"
#include "record/unit_header.h"

namespace {

// Qt aborts with a long message when it finds no display; say it in one line instead.
bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QStringList ArgumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

int RefuseSecondCopy(int argc, char** argv) {
  QApplication app(argc, argv);
  QMessageBox::information(nullptr, QString(), qx::kSecondCopyMessage);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const qx::CommandLine options = qx::ParseCommandLine(ArgumentsOf(argc, argv));
  switch (options.action) {
    case qx::CommandLine::Action::ShowHelp:
      std::fputs(qUtf8Printable(qx::UsageText()), stdout);
      return 0;
    case qx::CommandLine::Action::ShowVersion:
      std::printf("%s\n", qUtf8Printable(qx::VersionText()));
      return 0;
    case qx::CommandLine::Action::Fail:
      std::fprintf(stderr, "qx4470: %s\n%s", qUtf8Printable(options.error), qUtf8Printable(qx::UsageText()));
      return 2;
    case qx::CommandLine::Action::Run:
      break;
  }
  if (!HasDisplay()) {
    std::fputs("qx4470: no display found (DISPLAY is not set); start it in a desktop session "
               "or under Xvfb: xvfb-run scripts/run\n",
               stderr);
    return 1;
  }

  qx::InstanceGuard guard(QStringLiteral("QX4470"));
  if (guard.state() == qx::InstanceGuard::State::HeldByAnother) return RefuseSecondCopy(argc, argv);

  LinkPlatform platform;
  if (!options.replayPath.isEmpty()) {
    qx::record::CaptureError error;
    platform = makeReplayPlatform(QFile::encodeName(options.replayPath).toStdString(), options.loop, &error);
    if (!platform.playback) {
      std::fprintf(stderr, "qx4470: cannot replay %s: %s\n", qUtf8Printable(options.replayPath), error.text().c_str());
      return 2;
    }
  }

  qx::TApplication app(argc, argv);
  qx::app::QuitEventLoopOnTermination();
  TLinkForm::SetTrace(options.verbose);
  if (!platform.playback)
    platform = options.demo ? makeDemoPlatform(options.demoUnits) : makeUsbPlatform();
  // Outlives the windows: the link hands it every transfer while a data thread runs.
  qx::record::CaptureRecorder recorder;

  auto MainForm = std::make_unique<TMainForm>();
  TMainForm* mainForm = MainForm.get();
  // The link window is made next and the mark reads its link from then on.
  TLinkForm* linkForm = nullptr;
  auto* frozenMark = new qx::app::FrozenPictureMark(
      *mainForm->DXDraw, [&linkForm] { return linkForm ? linkForm->Link().Pulse() : qx::LinkPulse{}; }, mainForm);
  frozenMark->SetLanguage(mainForm->Language());
  QObject::connect(mainForm, &TMainForm::LanguageChanged, frozenMark, &qx::app::FrozenPictureMark::SetLanguage);
  auto LinkForm = std::make_unique<TLinkForm>(
      *platform.driver, *platform.source,
      [mainForm, frozenMark](std::span<const std::uint8_t> inData) {
        mainForm->DrawVideoData(inData);
        frozenMark->Poll();  // the screen that ends a stall takes the mark away with it
      },
      [mainForm](int panel, const QString& text) { mainForm->SetStatusText(panel, text); });
  linkForm = LinkForm.get();
  linkForm->Link().SetLinkTap(&recorder);
  if (platform.playback) {
    linkForm->AddPlainLine(QStringLiteral("Replaying %1: keys and commands reach no unit").arg(options.replayPath));
    QPointer<TLinkForm> log(linkForm);
    platform.playback->setNoticeListener([log](const std::string& line) {
      const QString text = QString::fromStdString(line);
      QMetaObject::invokeMethod(qApp, [log, text] { if (log) log->AddMessLine(text); }, Qt::QueuedConnection);
    });
  }
  auto* recording = new qx::app::RecordingControls(
      *MainForm, recorder,
      [&platform, linkForm] {
        const qx::UsbLink& link = linkForm->Link();
        return qx::record::makeCaptureHeader(QX4470_VERSION, platform.source.get(),
                                             link.SelectedDevicePath().toStdString(),
                                             linkForm->SelectedUnitText().toStdString());
      },
      [log = QPointer<TLinkForm>(linkForm)](const QString& line) {
        if (log) log->AddPlainLine(line);
      });
  new qx::app::VideoExportControls(*MainForm, [recording] { return recording->RecordingPath(); });
  MainForm->SetLinkHooks({
      [linkForm](std::uint16_t command, std::uint16_t data) { linkForm->SetQXCommand(command, data); },
      [linkForm] { linkForm->CancelUSBThread(); },
      [linkForm, mainForm] { qx::app::ShowInFront(linkForm, mainForm); },
      [linkForm](const QString& line) { linkForm->AddPlainLine(line); },
  });
  if (!platform.watcher->start([linkForm](std::uint32_t eventType) { linkForm->WMDeviceChange(eventType); }))
    qWarning("qx4470: device notifications are unavailable; plugged units are found at the next start");

  qx::app::AttachDemoFaults(platform, options.demoScript, *mainForm, *linkForm);

  MainForm->show();
  if (!options.recordPath.isEmpty() && !recording->StartRecording(options.recordPath))
    std::fprintf(stderr, "qx4470: cannot record to %s (see the \"USB events\" log)\n",
                 qUtf8Printable(options.recordPath));
  qx::app::ScheduleTestKeyPresses(*MainForm);
  app.exec();
  recording->StopRecording();  // when the loop ended without quitting (no window left)

  // The link window goes first: its data thread draws into the main window.
  LinkForm.reset();
  linkForm = nullptr;
  MainForm.reset();
  return 0;
}
