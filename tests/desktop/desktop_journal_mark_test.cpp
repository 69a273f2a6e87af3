// A mark that the window showed as kept survives the program's sudden death. The program
// as shipped (`qx4470 --demo --verbose --journal FILE`) runs on a real X server with a
// window manager; the operator's Ctrl+J, note and Enter are typed through the X server
// (xdotool). The moment the log says the entry is kept the program is killed (SIGKILL),
// and the journal is opened as the next start would: the entry is there with its note, its
// picture is the one the screen showed (found pixel for pixel in a grab of the screen taken
// while the note box was open, when the marked picture stands), and its clip is a capture
// of the screens from 10 s before the mark to 5 s after it. Run by with_openbox.sh;
// without xdotool the test is skipped.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "journal/journal.h"
#include "record/capture_reader.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using qx::test::waitUntil;

class Program {
 public:
  Program(const QString& path, const QStringList& arguments) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(path, arguments);
  }
  ~Program() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }
  bool started() { return process_.waitForStarted(10000); }
  bool running() const { return process_.state() == QProcess::Running; }
  const QString& log() {
    log_ += QString::fromLocal8Bit(process_.readAllStandardError());
    return log_;
  }
  bool says(const QString& text, std::chrono::milliseconds bound = 30s) {
    return waitUntil([&] { return log().contains(text) || !running(); }, bound) && log().contains(text);
  }
  // SIGKILL: no handler, no flush, no clean-up of the program's own.
  void killNow() {
    process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QProcess process_;
  QString log_;
};

// Runs xdotool with `arguments`; "" when done, else what it said.
QString Xdotool(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.setProcessChannelMode(QProcess::MergedChannels);
  xdotool.start("xdotool", arguments);
  // search --sync waits for its window without a bound of its own.
  if (!waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 30s)) {
    xdotool.kill();
    xdotool.waitForFinished(5000);
    return QStringLiteral("xdotool hung: ") + arguments.join(' ');
  }
  if (xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0) return QString();
  return QStringLiteral("xdotool failed: ") + QString::fromLocal8Bit(xdotool.readAll());
}

// Whether `picture` stands somewhere in `screen` pixel for pixel.
bool StandsIn(const QImage& screen, const QImage& picture) {
  const QImage s = screen.convertToFormat(QImage::Format_RGB32);
  const QImage p = picture.convertToFormat(QImage::Format_RGB32);
  const int rowBytes = p.width() * 4;
  for (int y = 0; y + p.height() <= s.height(); ++y)
    for (int x = 0; x + p.width() <= s.width(); ++x) {
      if (std::memcmp(s.constScanLine(y) + x * 4, p.constScanLine(0), static_cast<std::size_t>(rowBytes)) != 0)
        continue;
      int row = 1;
      while (row < p.height() &&
             std::memcmp(s.constScanLine(y + row) + x * 4, p.constScanLine(row), static_cast<std::size_t>(rowBytes)) == 0)
        ++row;
      if (row == p.height()) return true;
    }
  return false;
}

using Screens = std::vector<std::vector<std::uint8_t>>;

struct ClipSpan {
  Screens screens;
  qint64 firstMs = 0;  // UTC, ms since 1970
  qint64 lastMs = 0;
  bool complete = false;
};

ClipSpan ReadCapture(std::unique_ptr<qx::record::CaptureReader> reader) {
  ClipSpan span;
  if (!reader) return span;
  qx::record::CaptureEvent event;
  while (reader->next(event)) {
    if (event.kind != qx::record::EventKind::Screen) continue;
    const qint64 ms = reader->header().startTimeMs + static_cast<qint64>(event.timeUs / 1000);
    if (span.screens.empty()) span.firstMs = ms;
    span.lastMs = ms;
    span.screens.emplace_back(event.screen.data.begin(), event.screen.data.end());
  }
  span.complete = reader->end() == qx::record::CaptureEnd::Complete;
  return span;
}

ClipSpan ReadClip(const QByteArray& clip) {
  qx::record::CaptureError error;
  return ReadCapture(qx::record::CaptureReader::fromMemory(
      std::span(reinterpret_cast<const std::uint8_t*>(clip.constData()), static_cast<std::size_t>(clip.size())), &error));
}

TEST(JournalMark, AMarkShownAsKeptSurvivesAKillWithItsPictureAndItsClip) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "needs xdotool";
  const char* path = std::getenv("QX4470_PROGRAM");
  ASSERT_NE(path, nullptr) << "QX4470_PROGRAM: the program to run";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString journalPath = folder.filePath("inspection.qxjournal");
  // The program's own recording of the same stream: every screen it received, to hold
  // the clip against.
  const QString capturePath = folder.filePath("stream.qxcap");
  Program program(QString::fromLocal8Bit(path),
                  {"--demo", "--verbose", "--journal", journalPath, "--record", capturePath});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.says("Start USB Data Thread!")) << program.log().toStdString();
  // The ten seconds a mark keeps before it, streamed first.
  QTest::qWait(12000);

  ASSERT_EQ(Xdotool({"search", "--sync", "--onlyvisible", "--name", "^QX4470 Ultrasonic", "windowactivate", "--sync",
                     "key", "ctrl+j"}),
            "");
  // The note box is up and the marked picture stands while it is: the screen as the
  // operator sees it now holds the picture the entry keeps.
  ASSERT_EQ(Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Journal note", "windowactivate", "--sync"}), "")
      << program.log().toStdString();
  QTest::qWait(500);
  const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  ASSERT_FALSE(shown.isNull());
  const QString note = "Indication at the weld root, 42 mm";
  ASSERT_EQ(Xdotool({"type", "--delay", "20", note}), "");
  ASSERT_EQ(Xdotool({"key", "Return"}), "");

  ASSERT_TRUE(program.says("Journal: entry 1 kept in")) << program.log().toStdString();
  program.killNow();

  QString error;
  std::unique_ptr<qx::journal::Journal> journal = qx::journal::Journal::openReadOnly(journalPath, &error);
  ASSERT_TRUE(journal) << error.toStdString();
  const std::vector<qx::journal::Entry> entries = journal->entries();
  ASSERT_EQ(entries.size(), 1u);
  const qx::journal::Entry& entry = entries.front();
  EXPECT_EQ(entry.content.note, note);
  EXPECT_FALSE(entry.content.unit.name.isEmpty());
  ASSERT_FALSE(entry.content.picture.isNull());
  const bool standsThere = StandsIn(shown, entry.content.picture);
  if (!standsThere) {
    // Kept for a look: what the screen showed and what the journal holds.
    folder.setAutoRemove(false);
    shown.save(folder.filePath("shown.png"));
    entry.content.picture.save(folder.filePath("kept.png"));
  }
  EXPECT_TRUE(standsThere) << "the kept picture is not what the screen showed; see shown.png and kept.png in "
                           << folder.path().toStdString();

  // The clip: a whole capture of the seconds around the mark, with a little room at
  // either end for a loaded machine.
  const ClipSpan clip = ReadClip(entry.content.clip);
  const qint64 markMs = entry.content.time.toMSecsSinceEpoch();
  EXPECT_TRUE(clip.complete);
  EXPECT_LE(clip.firstMs, markMs - 9500);
  EXPECT_GE(clip.firstMs, markMs - 10000);
  EXPECT_GE(clip.lastMs, markMs + 4500);
  EXPECT_LE(clip.lastMs, markMs + 5000);
  // Full: every screen the recording holds from the clip's first to its last is in the
  // clip, in order. (The recording may hold fewer: on a loaded machine its queue may give
  // up screens a slow disk could not take, which the ring in memory still had.)
  qx::record::CaptureError recordError;
  const ClipSpan recorded = ReadCapture(qx::record::CaptureReader::open(capturePath.toStdString(), &recordError));
  ASSERT_FALSE(clip.screens.empty());
  auto first = std::find(recorded.screens.begin(), recorded.screens.end(), clip.screens.front());
  ASSERT_NE(first, recorded.screens.end()) << "the clip's first screen is not in the recording";
  // A transfer that ended without a new screen repeats the one before: the clip may begin
  // at the second of two equal screens.
  while (first + 1 != recorded.screens.end() && first[1] == clip.screens.front()) ++first;
  const auto last = std::find(first, recorded.screens.end(), clip.screens.back());
  const auto end = last == recorded.screens.end() ? last : last + 1;  // the kill may cut the recording short
  EXPECT_GE(end - first, static_cast<std::ptrdiff_t>(clip.screens.size() / 2))
      << "the recording ends too early to hold the clip against";
  std::size_t inClip = 0;
  std::size_t missing = 0;
  for (auto screen = first; screen != end; ++screen) {
    const auto found = std::find(clip.screens.begin() + static_cast<std::ptrdiff_t>(inClip), clip.screens.end(), *screen);
    if (found == clip.screens.end()) {
      ++missing;
      continue;
    }
    inClip = static_cast<std::size_t>(found - clip.screens.begin()) + 1;
  }
  EXPECT_EQ(missing, 0u) << "of " << (end - first) << " recorded screens, " << clip.screens.size() << " in the clip";
  EXPECT_TRUE(journal->verify().intact) << journal->verify().text.toStdString();
}

}  // namespace
