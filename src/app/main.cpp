// Entry: the options, one copy per session, the platform the link runs on, then the
// program (app/program.h) and the event loop.

#include <QFile>
#include <QMessageBox>
#include <cstdio>
#include <optional>

#include "app/command_line.h"
#include "app/instance_guard.h"
#include "app/platforms.h"
#include "app/program.h"
#include "app/running_copy.h"
#include "app/termination_signal.h"
#include "files/file_name.h"
#include "monitor/link_form.h"
#include "panel/main_form.h"
#include "ui/application.h"

namespace {

// Qt aborts with a long message when it finds no display; say it in one line instead.
bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Says no on standard error and in a box, after the running copy has brought its window
// to the front. The box stays on top itself: the running copy's window does, and a box
// under it would hold this process unseen.
int RefuseSecondCopy(int argc, char** argv, const qx::InstanceGuard& guard) {
  std::fprintf(stderr, "qx4470: %s\n", qUtf8Printable(QString(qx::kSecondCopyMessage).replace(u'\n', u' ')));
  QApplication app(argc, argv);
  qx::app::AskRunningCopyToShow(qx::app::RunningCopySocketPath(guard.lockPath()));
  QMessageBox box(QMessageBox::Information, QString(), qx::kSecondCopyMessage, QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
  return 0;
}

// Help, version and bad options answer without a window; nothing when the program runs.
std::optional<int> AnswerWithoutWindows(const qx::CommandLine& options) {
  switch (options.action) {
    case qx::CommandLine::Action::ShowHelp:
      std::fputs(qUtf8Printable(qx::UsageText()), stdout);
      return 0;
    case qx::CommandLine::Action::ShowVersion:
      std::printf("%s\n", qUtf8Printable(qx::VersionText()));
      return 0;
    case qx::CommandLine::Action::Fail:
      std::fprintf(stderr, "qx4470: %s\n%s", qUtf8Printable(options.error), qUtf8Printable(qx::HelpHintText()));
      return 2;
    case qx::CommandLine::Action::Run:
      break;
  }
  return std::nullopt;
}

// A replay, simulated units or real ones; nothing (and a message) when the capture to
// replay cannot be played.
std::optional<qx::session::Platform> ChoosePlatform(const qx::CommandLine& options) {
  if (options.replayPath.isEmpty())
    return options.demo ? qx::app::makeDemoPlatform(options.demoUnits) : qx::app::makeUsbPlatform();
  qx::record::CaptureError error;
  qx::session::Platform platform =
      qx::app::makeReplayPlatform(qx::files::NameBytes(options.replayPath).toStdString(), options.loop, &error);
  if (platform.playback) return platform;
  std::fprintf(stderr, "qx4470: cannot replay %s: %s\n", qUtf8Printable(qx::files::ShownName(options.replayPath)),
               error.text().c_str());
  return std::nullopt;
}

// Without a session (root at a console, su, a service) XDG_RUNTIME_DIR is unset, and Qt
// says so on every start before it falls back to a folder of its own. The program's own
// private folder, the one its one-copy lock uses then, serves Qt as well: checked as the
// guard checks it (created 0700, refused when it is a link or another user's).
void ProvideRuntimeDir() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  const QByteArray tmp = qgetenv("TMPDIR");
  const QString dir = qx::InstanceGuard::privateRuntimeDir(
      tmp.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(tmp), nullptr);
  if (!dir.isEmpty()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
}

}  // namespace

int main(int argc, char** argv) {
  qx::app::TreatBrokenOutputsAsErrors();
  const qx::CommandLine options = qx::ParseCommandLine(qx::files::ArgumentsOf(argc, argv));
  if (const std::optional<int> answered = AnswerWithoutWindows(options)) return *answered;
  if (!HasDisplay()) {
    std::fputs("qx4470: no display found (DISPLAY is not set); start it in a desktop session "
               "or under Xvfb: xvfb-run scripts/run\n",
               stderr);
    return 1;
  }
  ProvideRuntimeDir();
  qx::InstanceGuard guard(QStringLiteral("QX4470"));
  if (guard.state() == qx::InstanceGuard::State::HeldByAnother) return RefuseSecondCopy(argc, argv, guard);
  std::optional<qx::session::Platform> platform = ChoosePlatform(options);
  if (!platform) return 2;

  qx::TApplication app(argc, argv);
  qx::app::QuitEventLoopOnTermination();
  TLinkForm::SetTrace(options.verbose);
  qx::app::Program program(std::move(*platform), options);
  if (options.share) {
    QString error;
    if (!program.StartSharing(options, &error)) {
      std::fprintf(stderr, "qx4470: --share: %s\n", qUtf8Printable(error));
      return 2;
    }
  }
  std::optional<qx::app::RunningCopyListener> secondStarts;
  if (guard.state() == qx::InstanceGuard::State::Acquired)
    secondStarts.emplace(qx::app::RunningCopySocketPath(guard.lockPath()), [&program] { program.ShowInFront(); });
  // A recording asked for that cannot start has said why on standard error; running on
  // without it would leave an unattended session unrecorded.
  if (!program.Start(options)) return 2;
  app.exec();
  return program.ExitStatus();
}
