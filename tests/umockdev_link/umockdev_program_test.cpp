// The program as shipped, on a real stack: `qx4470 --verbose` (no --demo) runs as a
// child process inside the umockdev testbed with an emulated unit, so its own libusb
// and udev code, windows and log do the work. Its windows are on a virtual X server of
// the test's own, where a key is pressed as an operator presses it: through the X server
// (xdotool). One scenario, read from the log the program writes to stderr and from what
// the unit saw: the connect sequence, screens streamed, a key sent, an unplug and a
// replug, a burst of bus errors recovered. Without Xvfb or xdotool the test is skipped.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/protocol.h"
#include "support/wait_until.h"
#include "umockdev_link/emulated_unit.h"

namespace {

using namespace std::chrono_literals;
using qx::test::waitUntil;

// The testbed's library is preloaded into every child; the X server and xdotool have no
// business with the emulated unit and run without it.
QProcessEnvironment OutsideTheTestbed() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("LD_PRELOAD");
  return env;
}

// An X server of the test's own: Xvfb picks a free display and writes its number when it
// is ready to take clients.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    server_.setProcessEnvironment(OutsideTheTestbed());
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    QByteArray number;
    waitUntil([&] {
      number += server_.readAllStandardOutput();
      return number.contains('\n') || server_.state() == QProcess::NotRunning;
    }, 30s);
    if (number.trimmed().isEmpty()) return;
    name_ = ":" + QString::fromLatin1(number.trimmed());
  }

  ~VirtualDisplay() {
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished(5000);
  }

  bool ok() const { return !name_.isEmpty(); }
  const QString& name() const { return name_; }
  QString errors() { return QString::fromLocal8Bit(server_.readAllStandardError()); }

 private:
  QProcess server_;
  QString name_;
};

class Program {
 public:
  Program(const QString& path, const QString& runtimeDir, const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // the testbed's too
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
    env.insert("XDG_RUNTIME_DIR", runtimeDir);  // its own single-instance lock
    env.insert("XDG_CONFIG_HOME", runtimeDir + "/config");  // and kept settings of its own
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(path, {"--verbose"});
  }

  ~Program() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  bool started() { return process_.waitForStarted(10000); }
  bool running() const { return process_.state() == QProcess::Running; }

  // The log so far (stderr), read without blocking.
  const QString& log() {
    log_ += QString::fromLocal8Bit(process_.readAllStandardError());
    return log_;
  }
  int count(const QString& text) { return static_cast<int>(log().count(text)); }

  // Waits until `text` is in the log `times` times, or the bound runs out.
  bool saysAtLeast(const QString& text, int times = 1, std::chrono::milliseconds bound = 30s) {
    return waitUntil([&] { return count(text) >= times || !running(); }, bound) && count(text) >= times;
  }

 private:
  QProcess process_;
  QString log_;
};

// Presses a PC key in the program's main window as a user at the X server would: the
// window is looked up by its title and given the keyboard focus, then the key goes in
// through the XTEST extension. "" when done, else what xdotool said.
QString PressKeyInMainWindow(const QString& display, const QString& key) {
  QProcess xdotool;
  QProcessEnvironment env = OutsideTheTestbed();
  env.insert("DISPLAY", display);
  xdotool.setProcessEnvironment(env);
  xdotool.setProcessChannelMode(QProcess::MergedChannels);
  xdotool.start("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^QX4470 Ultrasonic", "windowfocus",
                            "--sync", "key", key});
  // search --sync waits for the window without a bound of its own.
  if (!xdotool.waitForFinished(30000)) {
    xdotool.kill();
    xdotool.waitForFinished(5000);
    return QStringLiteral("xdotool found no main window");
  }
  if (xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0) return QString();
  return QStringLiteral("xdotool failed: ") + QString::fromLocal8Bit(xdotool.readAll());
}

TEST(ProgramOnEmulatedUnit, ConnectsStreamsSendsAKeySurvivesAReplugAndBusErrors) {
  const char* path = std::getenv("QX4470_PROGRAM");
  ASSERT_NE(path, nullptr) << "QX4470_PROGRAM: the program to run";
  qx::emulation::EmulatedUnit bed;
  ASSERT_TRUE(bed.ok());
  qx::emulation::UnitState& unit = bed.state();
  auto screens = [&] {
    std::lock_guard lock(unit.mutex);
    return unit.screens;
  };
  VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start: " << display.errors().toStdString();
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  Program program(QString::fromLocal8Bit(path), runtime.path(), display.name());
  ASSERT_TRUE(program.started());

  // The connect sequence at start, then screens stream.
  ASSERT_TRUE(program.saysAtLeast("Start USB Data Thread!")) << program.log().toStdString();
  EXPECT_TRUE(program.log().contains("Connected 1 QXC2207 devices"));
  EXPECT_TRUE(program.log().contains("Command = AAAAh Data 0000h OK"));
  ASSERT_TRUE(waitUntil([&] { return screens() > 10; }, 30s));

  // The Enter key (Return on the PC), pressed in the main window. Again if the first
  // press is not heard: a loaded X server may still be settling the focus.
  const QString enterSent = "Command = 80EEh Data 0001h OK";
  for (int press = 0; press < 3 && program.count(enterSent) == 0; ++press) {
    const QString failure = PressKeyInMainWindow(display.name(), "Return");
    ASSERT_EQ(failure, QString()) << failure.toStdString() << "\n" << program.log().toStdString();
    program.saysAtLeast(enterSent, 1, 10s);
  }
  ASSERT_TRUE(program.saysAtLeast(enterSent)) << program.log().toStdString();
  {
    std::lock_guard lock(unit.mutex);
    const std::vector<std::uint8_t> enter{0x40, 0x0C, 0xEE, 0x80, 0x01, 0x00, 0x00, 0x00};
    EXPECT_NE(std::find(unit.setups.begin(), unit.setups.end(), enter), unit.setups.end());
  }

  // Unplugged: the program tears the link down and finds no unit.
  bed.unplug();
  ASSERT_TRUE(program.saysAtLeast("Connected 0 QXC2207 devices")) << program.log().toStdString();

  // Plugged in again: connected and streaming, with no restart of the program.
  bed.plugIn();
  ASSERT_TRUE(bed.ok());
  ASSERT_TRUE(program.saysAtLeast("Start USB Data Thread!", 2)) << program.log().toStdString();
  const int beforeErrors = screens();
  ASSERT_TRUE(waitUntil([&] { return screens() > beforeErrors + 10; }, 30s));

  // A burst of bus errors: the picture comes back on the same handle.
  {
    std::lock_guard lock(unit.mutex);
    unit.screenErrors = {EPROTO, EILSEQ, EPROTO};
  }
  ASSERT_TRUE(program.saysAtLeast("screens arrive again after 3 failed transfers")) << program.log().toStdString();
  EXPECT_EQ(program.count("Screen transfer failed: bus error"), 1);
  const int afterErrors = screens();
  EXPECT_TRUE(waitUntil([&] { return screens() > afterErrors + 10; }, 30s));
  EXPECT_EQ(program.count("Start USB Data Thread!"), 2) << "recovered without a reconnect";
  EXPECT_TRUE(program.running()) << program.log().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      std::fprintf(stderr, "%s not found: install xvfb and xdotool to run this test; skipped\n", tool);
      return 77;
    }
  }
  return qx::emulation::RunTestsUnderUmockdev(argc, argv);
}
