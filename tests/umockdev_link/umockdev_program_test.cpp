// The program as shipped, on a real stack: `qx4470 --verbose` (no --demo) runs as a
// child process inside the umockdev testbed with an emulated unit, so its own libusb
// and udev code, windows and log do the work. One scenario, read from the log the
// program writes to stderr and from what the unit saw: the connect sequence, screens
// streamed, a key sent, an unplug and a replug, a burst of bus errors recovered.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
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

class Program {
 public:
  Program(const QString& path, const QString& runtimeDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // the testbed's too
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtimeDir);  // its own single-instance lock
    // Pressed more than once: on a loaded machine the first press may come before the
    // program has connected (and is then logged as failed, as it should be).
    env.insert("QX4470_TEST_KEY_PRESSES", "Enter_BitBtn:2500,Enter_BitBtn:8000,Enter_BitBtn:15000");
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
  bool saysAtLeast(const QString& text, int times = 1) {
    return waitUntil([&] { return count(text) >= times || !running(); }, 30s) && count(text) >= times;
  }

 private:
  QProcess process_;
  QString log_;
};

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
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  Program program(QString::fromLocal8Bit(path), runtime.path());
  ASSERT_TRUE(program.started());

  // The connect sequence at start, then screens stream.
  ASSERT_TRUE(program.saysAtLeast("Start USB Data Thread!")) << program.log().toStdString();
  EXPECT_TRUE(program.log().contains("Connected 1 QXC2207 devices"));
  EXPECT_TRUE(program.log().contains("Command = AAAAh Data 0000h OK"));
  ASSERT_TRUE(waitUntil([&] { return screens() > 10; }, 30s));

  // The Enter key, pressed in the main window.
  ASSERT_TRUE(program.saysAtLeast("Command = 80EEh Data 0001h OK")) << program.log().toStdString();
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

int main(int argc, char** argv) { return qx::emulation::RunTestsUnderUmockdev(argc, argv); }
