// The recorder's bounded queue: the data thread never waits for the disk. A disk that
// falls behind ends the recording with a properly closed file of what was queued; a disk
// that fills up ends it with a file readable up to its last chunk; an unplug ends it. An
// unattended recording rides such trouble out, and goes on in a numbered file when its
// storage turned read-only.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "record/capture_reader.h"
#include "link/protocol.h"
#include "record/capture_recorder.h"
#include "support/wait_until.h"

namespace {

using namespace qx::record;
using qx::test::waitUntil;

// A disk in memory whose writes can be held (slow) or refused beyond a size (full).
struct Disk {
  std::mutex mutex;
  std::condition_variable opened;
  bool held = false;
  std::size_t capacity = SIZE_MAX;
  std::vector<std::uint8_t> bytes;

  void hold(bool on) {
    {
      std::lock_guard lock(mutex);
      held = on;
    }
    opened.notify_all();
  }
  // What the disk holds now; the recorder's thread may be writing to it meanwhile.
  std::vector<std::uint8_t> copy() {
    std::lock_guard lock(mutex);
    return bytes;
  }
};

class DiskSink : public CaptureSink {
 public:
  explicit DiskSink(Disk& disk) : disk_(disk) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    std::unique_lock lock(disk_.mutex);
    disk_.opened.wait(lock, [&] { return !disk_.held; });
    const std::size_t room = disk_.capacity - std::min(disk_.capacity, disk_.bytes.size());
    disk_.bytes.insert(disk_.bytes.end(), bytes.begin(), bytes.begin() + std::min(room, bytes.size()));
    return bytes.size() <= room;
  }
  bool sync() override { return true; }
  std::string errorText() const override { return "No space left on device"; }
  bool rewindTo(std::uint64_t size) override {
    std::lock_guard lock(disk_.mutex);
    if (size > disk_.bytes.size()) return false;
    disk_.bytes.resize(size);
    return true;
  }

 private:
  Disk& disk_;
};

struct Ended {
  std::mutex mutex;
  std::optional<RecordingSummary> summary;
  CaptureRecorder::EndListener listener() {
    return [this](const RecordingSummary& s) {
      std::lock_guard lock(mutex);
      summary = s;
    };
  }
  bool heard() {
    std::lock_guard lock(mutex);
    return summary.has_value();
  }
};

std::vector<std::uint8_t> screen(std::uint8_t fill) { return std::vector<std::uint8_t>(qx::screen::kTransferBytes, fill); }

// Reads the file back: its screens' first bytes, and how it ended.
std::pair<std::vector<std::uint8_t>, CaptureEnd> readBack(const std::vector<std::uint8_t>& file) {
  CaptureError error;
  auto reader = CaptureReader::fromMemory(file, &error);
  EXPECT_TRUE(reader) << error.text();
  if (!reader) return {};
  std::vector<std::uint8_t> firsts;
  CaptureEvent e;
  while (reader->next(e))
    if (e.kind == EventKind::Screen) firsts.push_back(e.screen.data[0]);
  return {firsts, reader->end()};
}

CaptureRecorder::Options smallQueue() {
  CaptureRecorder::Options options;
  options.queueSlots = 4;
  options.writer.screensPerChunk = 1;
  return options;
}

TEST(Recorder, ASlowDiskEndsTheRecordingWithoutHoldingTheDataThread) {
  Disk disk;
  CaptureRecorder recorder(smallQueue());
  Ended ended;
  recorder.setEndListener(ended.listener());
  ASSERT_TRUE(recorder.start(std::make_unique<DiskSink>(disk), CaptureHeader{}));
  disk.hold(true);
  // Every call returns while the disk holds its writes: the data thread goes on.
  for (int n = 1; n <= 20; ++n) recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, screen(std::uint8_t(n)));
  EXPECT_FALSE(recorder.recording());
  const std::uint64_t queued = recorder.screensQueued();
  EXPECT_GE(queued, 4u);
  EXPECT_LE(queued, 5u);  // the queue, and at most one the writer had taken already
  disk.hold(false);
  ASSERT_TRUE(waitUntil([&] { return ended.heard(); }));
  const RecordingSummary summary = recorder.stop();
  EXPECT_EQ(summary.end, RecordingEnd::DiskTooSlow);
  EXPECT_TRUE(summary.closedProperly);
  EXPECT_EQ(summary.screens, queued);

  const auto [firsts, end] = readBack(disk.copy());
  EXPECT_EQ(end, CaptureEnd::Complete);
  std::vector<std::uint8_t> expected;
  for (std::uint64_t n = 1; n <= queued; ++n) expected.push_back(std::uint8_t(n));
  EXPECT_EQ(firsts, expected) << "the screens before the overflow, none lost, none doubled";
}

TEST(Recorder, AFullDiskEndsTheRecordingWithAReadableFile) {
  Disk disk;
  disk.capacity = 2000;  // the header and a few packed screens
  CaptureRecorder recorder(smallQueue());
  Ended ended;
  recorder.setEndListener(ended.listener());
  ASSERT_TRUE(recorder.start(std::make_unique<DiskSink>(disk), CaptureHeader{}));
  for (int n = 1; n <= 400 && !ended.heard(); ++n) {
    recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, screen(std::uint8_t(n * 37)));
    if (n % 3 == 0) waitUntil([&] { return recorder.screensQueued() == 0 || ended.heard(); }, std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(waitUntil([&] { return ended.heard(); }));
  const RecordingSummary summary = recorder.stop();
  EXPECT_EQ(summary.end, RecordingEnd::WriteFailed);
  EXPECT_FALSE(summary.closedProperly);
  EXPECT_EQ(summary.error, "No space left on device");
  const auto [firsts, end] = readBack(disk.copy());
  EXPECT_EQ(end, CaptureEnd::CutShort);
  EXPECT_FALSE(firsts.empty());
  EXPECT_EQ(summary.screens, firsts.size()) << "the summary counts what a reader finds, not what was queued";
}

TEST(Recorder, AnUnplugOrAStopClosesTheFile) {
  for (const bool unplug : {true, false}) {
    SCOPED_TRACE(unplug ? "unplug" : "stop");
    Disk disk;
    CaptureRecorder recorder;
    Ended ended;
    recorder.setEndListener(ended.listener());
    ASSERT_TRUE(recorder.start(std::make_unique<DiskSink>(disk), CaptureHeader{}));
    Disk other;
    std::string why;
    EXPECT_FALSE(recorder.start(std::make_unique<DiskSink>(other), CaptureHeader{}, &why)) << "one at a time";
    EXPECT_EQ(why, "a recording runs already");
    for (int n = 1; n <= 30; ++n) recorder.transferCompleted(n != 5 ? qx::TransferEnd::Ok : qx::TransferEnd::Stall, 100, screen(std::uint8_t(n)));
    const std::uint8_t record[] = {1, 2, 3};
    recorder.recordSent(qx::SentRecord::Message, record, true, 64, QStringLiteral("Message = AB  OK 64"));
    if (unplug) {
      recorder.unitsGone();
      ASSERT_TRUE(waitUntil([&] { return ended.heard(); }));
    }
    const RecordingSummary summary = recorder.stop();
    EXPECT_EQ(ended.heard(), unplug) << "the listener hears only of ends the user did not ask for";
    EXPECT_EQ(summary.end, unplug ? RecordingEnd::UnitsGone : RecordingEnd::Stopped);
    EXPECT_TRUE(summary.closedProperly);
    EXPECT_EQ(summary.screens, 30u);
    EXPECT_EQ(summary.commands, 1u);
    EXPECT_EQ(readBack(disk.copy()).second, CaptureEnd::Complete);
    // Nothing reaches a file once the recording has ended.
    recorder.transferCompleted(qx::TransferEnd::Ok, 100, screen(99));
    EXPECT_EQ(recorder.screensQueued(), 30u);
  }
}

// The commands of a file, in order, with their times.
std::vector<std::pair<std::uint64_t, CommandEvent>> commandsIn(const std::vector<std::uint8_t>& file) {
  CaptureError error;
  auto reader = CaptureReader::fromMemory(file, &error);
  EXPECT_TRUE(reader) << error.text();
  std::vector<std::pair<std::uint64_t, CommandEvent>> commands;
  CaptureEvent e;
  while (reader && reader->next(e))
    if (e.kind == EventKind::Command) commands.emplace_back(e.timeUs, e.command);
  return commands;
}

void sendCommand(CaptureRecorder& recorder, std::uint16_t command, std::uint16_t data, const char* line) {
  recorder.recordSent(qx::SentRecord::Command, qx::wire::makeCommandRecord(command, data), true, 0,
                      QString::fromLatin1(line));
}

// The link connects once, when it opens the unit; a recording started later still
// begins with that connect, at its own start, and only with the last one.
TEST(Recorder, ARecordingBeginsWithTheConnectSentBeforeIt) {
  CaptureRecorder recorder;
  sendCommand(recorder, qx::wire::kCommandConnect, 1, "Command = AAAAh Data 0001h OK");
  sendCommand(recorder, qx::wire::kCommandConnect, 2, "Command = AAAAh Data 0002h OK");
  sendCommand(recorder, qx::wire::kCommandKey, qx::wire::kKeyEnter, "Command = 80EEh Data 0001h OK");
  for (int take = 0; take < 2; ++take) {
    SCOPED_TRACE(take == 0 ? "first recording" : "second recording");
    Disk disk;
    ASSERT_TRUE(recorder.start(std::make_unique<DiskSink>(disk), CaptureHeader{}));
    recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, screen(1));
    sendCommand(recorder, qx::wire::kCommandKey, qx::wire::kKeyF1, "Command = 80EEh Data 0100h OK");
    EXPECT_EQ(recorder.stop().commands, 2u);
    const auto commands = commandsIn(disk.copy());
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].first, 0u);
    EXPECT_EQ(commands[0].second.commandWord(), qx::wire::kCommandConnect);
    EXPECT_EQ(commands[0].second.dataWord(), 2u);
    EXPECT_TRUE(commands[0].second.ok);
    EXPECT_EQ(commands[0].second.logLine, "Command = AAAAh Data 0002h OK");
    EXPECT_EQ(commands[1].second.dataWord(), qx::wire::kKeyF1);
  }
  // A connect to a unit that has gone belongs to no later recording.
  recorder.unitsGone();
  Disk disk;
  ASSERT_TRUE(recorder.start(std::make_unique<DiskSink>(disk), CaptureHeader{}));
  EXPECT_EQ(recorder.stop().commands, 0u);
  EXPECT_TRUE(commandsIn(disk.copy()).empty());
}


// ---- a disk that stops answering ----------------------------------------------------------

// A write that does not return until the test lets it: a stuck network share, a dying
// stick. The header goes through; everything after it hangs.
struct StuckDisk {
  std::mutex mutex;
  std::condition_variable wake;
  bool letGo = false;
  int writesStarted = 0;
  void release() {
    std::lock_guard lock(mutex);
    letGo = true;
    wake.notify_all();
  }
};

class StuckSink : public CaptureSink {
 public:
  explicit StuckSink(StuckDisk& disk) : disk_(disk) {}
  bool write(std::span<const std::uint8_t>) override {
    std::unique_lock lock(disk_.mutex);
    if (disk_.writesStarted++ == 0) return true;
    disk_.wake.wait(lock, [this] { return disk_.letGo; });
    return false;
  }
  bool sync() override { return true; }
  std::string errorText() const override { return "Input/output error"; }

 private:
  StuckDisk& disk_;
};

// The end is heard when the queue overflows, not when a stuck disk lets the writer go;
// stop() gives up on the writer after its patience, says what was lost, and the recorder
// records again at once.
TEST(Recorder, AStuckDiskIsHeardAtOnceAndStopIsBounded) {
  StuckDisk disk;
  CaptureRecorder recorder(smallQueue());
  std::mutex mutex;
  std::vector<RecordingEnd> endings;
  Ended ended;
  recorder.setEndingListener([&](RecordingEnd end) {
    std::lock_guard lock(mutex);
    endings.push_back(end);
  });
  recorder.setEndListener(ended.listener());
  ASSERT_TRUE(recorder.start(std::make_unique<StuckSink>(disk), CaptureHeader{}));
  for (int n = 1; n <= 20; ++n)
    recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, screen(std::uint8_t(n)));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(endings, std::vector<RecordingEnd>{RecordingEnd::DiskTooSlow}) << "said while the disk still hangs";
  }
  EXPECT_TRUE(recorder.closing());
  const RecordingSummary summary = recorder.stop(std::chrono::milliseconds(200));
  EXPECT_TRUE(summary.writerGivenUp);
  EXPECT_FALSE(summary.closedProperly);
  EXPECT_EQ(summary.end, RecordingEnd::DiskTooSlow);
  EXPECT_EQ(summary.screens, 0u);
  EXPECT_EQ(summary.screensLost, recorder.screensQueued());
  EXPECT_GE(summary.screensLost, 4u);
  EXPECT_FALSE(summary.error.empty());
  EXPECT_FALSE(recorder.closing());

  Disk next;
  ASSERT_TRUE(recorder.start(std::make_unique<DiskSink>(next), CaptureHeader{}));
  recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, screen(7));
  EXPECT_EQ(recorder.stop().screens, 1u);
  EXPECT_EQ(readBack(next.bytes).first, std::vector<std::uint8_t>{7});

  disk.release();  // the writer left behind ends without touching the recorder
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ended.heard()) << "no word from a writer that was given up on";
}

// A recording that goes on across unplugs keeps its file: the unit's new session starts
// with its connect command, in the same capture.
TEST(Recorder, ARecordingThatGoesOnAcrossAnUnplugKeepsTheNextSession) {
  Disk disk;
  CaptureRecorder recorder;
  Ended ended;
  recorder.setEndListener(ended.listener());
  ASSERT_TRUE(recorder.start(std::make_unique<DiskSink>(disk), CaptureHeader{}, nullptr, AtUnplug::GoOn));
  recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, screen(1));
  recorder.transferCompleted(qx::TransferEnd::NoDevice, 0, screen(1));
  recorder.unitsGone();
  EXPECT_TRUE(recorder.recording());
  sendCommand(recorder, qx::wire::kCommandConnect, 0, "Command = AAAAh Data 0000h OK");
  recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, screen(2));
  const RecordingSummary summary = recorder.stop();
  EXPECT_FALSE(ended.heard());
  EXPECT_EQ(summary.end, RecordingEnd::Stopped);
  EXPECT_EQ(summary.screens, 3u);
  EXPECT_EQ(readBack(disk.copy()).first, (std::vector<std::uint8_t>{1, 1, 2}));
  const auto commands = commandsIn(disk.copy());
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].second.commandWord(), qx::wire::kCommandConnect);
}

}  // namespace

namespace {

struct Notices {
  std::mutex mutex;
  std::vector<std::string> lines;
  CaptureRecorder::NoticeListener listener() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  bool saw(const std::string& text) {
    std::lock_guard lock(mutex);
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
  }
};

// The gap lines a file holds, in order.
std::vector<std::string> gapMarks(const std::vector<std::uint8_t>& file) {
  CaptureError error;
  auto reader = CaptureReader::fromMemory(file, &error);
  std::vector<std::string> marks;
  CaptureEvent e;
  while (reader && reader->next(e))
    if (e.kind == EventKind::Command && e.command.logLine.rfind("Recording gap", 0) == 0) marks.push_back(e.command.logLine);
  return marks;
}

// An unattended recording rides out a full disk and a stalled one: the newest screens
// wait, the recording goes on in the same file once the disk takes data again, each gap
// is marked in the file and said, and the summary counts what was lost.
TEST(Recorder, AnUnattendedRecordingRidesOutAFullAndAStalledDisk) {
  CaptureRecorder::Options options = smallQueue();
  options.retryInterval = std::chrono::milliseconds(20);
  CaptureRecorder recorder(options);
  Notices notices;
  recorder.setNoticeListener(notices.listener());
  Disk disk;
  std::uint8_t fill = 0;
  const auto feed = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const auto s = screen(++fill);
      recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, s);
    }
  };
  ASSERT_TRUE(recorder.start(std::make_unique<DiskSink>(disk), CaptureHeader{}, nullptr, AtUnplug::GoOn,
                             OnTrouble::RideOut));
  feed(3);
  ASSERT_TRUE(waitUntil([&] { return recorder.screensQueued() == 3 && readBack(disk.copy()).first.size() == 3; }));

  {  // the disk fills up
    std::lock_guard lock(disk.mutex);
    disk.capacity = disk.bytes.size() + 10;
  }
  feed(20);  // more than the queue holds: the oldest waiting ones go
  ASSERT_TRUE(waitUntil([&] { return notices.saw("Recording: writing failed (No space left on device)"); }));
  EXPECT_TRUE(recorder.recording()) << "the recording ended at a full disk";
  {  // space is freed
    std::lock_guard lock(disk.mutex);
    disk.capacity = SIZE_MAX;
  }
  ASSERT_TRUE(waitUntil([&] { return notices.saw("while writing failed (No space left on device)"); }));

  disk.hold(true);  // a stall far longer than the queue lasts
  feed(20);
  ASSERT_TRUE(waitUntil([&] { return notices.saw("the disk could not keep up; the oldest waiting"); }));
  disk.hold(false);
  ASSERT_TRUE(waitUntil([&] { return notices.saw("while the disk could not keep up"); }));
  feed(2);
  ASSERT_TRUE(recorder.recording());
  const RecordingSummary summary = recorder.stop();
  EXPECT_EQ(summary.end, RecordingEnd::Stopped);
  EXPECT_TRUE(summary.closedProperly) << summary.error;
  const auto [firsts, end] = readBack(disk.copy());
  EXPECT_EQ(end, CaptureEnd::Complete);
  EXPECT_EQ(firsts.size(), summary.screens);
  EXPECT_EQ(summary.screens + summary.screensLost, 45u);
  EXPECT_GT(summary.screensLost, 0u);
  EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end())) << "screens in the order they came";
  EXPECT_EQ(firsts.back(), 45) << "the newest screens are kept";
  const auto marks = gapMarks(disk.copy());
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_NE(marks[0].find("while writing failed (No space left on device)"), std::string::npos) << marks[0];
  EXPECT_NE(marks[1].find("while the disk could not keep up"), std::string::npos) << marks[1];
}

// A recording stopped while the disk refuses data: one last try at the stop. When the disk
// takes data again by then, the gap is marked as any other and the newest screens are
// written; when it still refuses, the summary carries the gap's line (for the log) and
// counts every screen lost.
TEST(Recorder, ARecordingStoppedInTroubleMarksItsGapWherePossible) {
  for (const bool freedBeforeTheStop : {true, false}) {
    SCOPED_TRACE(freedBeforeTheStop ? "space freed before the stop" : "the disk still full at the stop");
    CaptureRecorder::Options options = smallQueue();
    options.retryInterval = std::chrono::hours(1);  // only the stop's own try
    CaptureRecorder recorder(options);
    Notices notices;
    recorder.setNoticeListener(notices.listener());
    Disk disk;
    std::uint8_t fill = 0;
    const auto feed = [&](int count) {
      for (int i = 0; i < count; ++i) {
        const auto s = screen(++fill);
        recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, s);
      }
    };
    ASSERT_TRUE(recorder.start(std::make_unique<DiskSink>(disk), CaptureHeader{}, nullptr, AtUnplug::GoOn,
                               OnTrouble::RideOut));
    feed(3);
    ASSERT_TRUE(waitUntil([&] { return readBack(disk.copy()).first.size() == 3; }));
    {
      std::lock_guard lock(disk.mutex);
      disk.capacity = disk.bytes.size() + 10;
    }
    feed(10);
    ASSERT_TRUE(waitUntil([&] { return notices.saw("Recording: writing failed (No space left on device)"); }));
    if (freedBeforeTheStop) {
      std::lock_guard lock(disk.mutex);
      disk.capacity = SIZE_MAX;
    }
    const RecordingSummary summary = recorder.stop();
    const auto [firsts, end] = readBack(disk.copy());
    EXPECT_EQ(firsts.size(), summary.screens);
    EXPECT_EQ(summary.screens + summary.screensLost, 13u);
    EXPECT_GT(summary.screensLost, 0u);
    const auto marks = gapMarks(disk.copy());
    if (freedBeforeTheStop) {
      EXPECT_TRUE(summary.closedProperly) << summary.error;
      EXPECT_EQ(end, CaptureEnd::Complete);
      EXPECT_EQ(firsts.back(), 13) << "the newest screens, waiting at the stop, are written";
      ASSERT_EQ(marks.size(), 1u);
      EXPECT_NE(marks[0].find("while writing failed (No space left on device); the recording was stopped then"),
                std::string::npos) << marks[0];
      EXPECT_TRUE(notices.saw(marks[0])) << "the mark is said as written";
      EXPECT_EQ(summary.unwrittenGap, "");
    } else {
      EXPECT_FALSE(summary.closedProperly);
      EXPECT_TRUE(marks.empty());
      EXPECT_EQ(summary.unwrittenGap.rfind("Recording gap of ", 0), 0u) << summary.unwrittenGap;
      EXPECT_NE(summary.unwrittenGap.find(" s: " + std::to_string(summary.screensLost) + " events dropped"),
                std::string::npos) << "every screen not in the file: " << summary.unwrittenGap;
      EXPECT_NE(summary.unwrittenGap.find("while writing failed (No space left on device); the recording was stopped then"),
                std::string::npos) << summary.unwrittenGap;
    }
  }
}

// A header the disk refuses leaves no empty file behind, so the next try is not "exists".
TEST(Recorder, AHeaderTheDiskRefusesLeavesNoFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("full.qxcap").toStdString();
  std::string error;
  auto sink = createFileSink(path, &error, ExistingFile::Refuse);
  ASSERT_TRUE(sink) << error;
  struct RefusingSink : CaptureSink {
    std::unique_ptr<CaptureSink> file;
    bool write(std::span<const std::uint8_t>) override { return false; }
    bool sync() override { return false; }
    std::string errorText() const override { return "No space left on device"; }
    void discardNew() override { file->discardNew(); }
  };
  auto refusing = std::make_unique<RefusingSink>();
  refusing->file = std::move(sink);
  CaptureRecorder recorder;
  EXPECT_FALSE(recorder.start(std::move(refusing), CaptureHeader{}, &error));
  EXPECT_EQ(error, "No space left on device");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}

}  // namespace

namespace {

// Storage that turns read-only under the recording and is repaired later: while it is
// read-only every write fails as the kernel's EROFS does, and no new file can be made.
struct Volume {
  std::mutex mutex;
  bool readOnly = false;
  std::vector<std::vector<std::uint8_t>> files;  // the first one, then its continuations
  std::vector<bool> open;
  std::vector<std::uint8_t> copy(std::size_t index) {
    std::lock_guard lock(mutex);
    return index < files.size() ? files[index] : std::vector<std::uint8_t>{};
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return files.size();
  }
  bool isOpen(std::size_t index) {
    std::lock_guard lock(mutex);
    return open.at(index);
  }
  void setReadOnly(bool on) {
    std::lock_guard lock(mutex);
    readOnly = on;
  }
};

class VolumeSink : public CaptureSink {
 public:
  VolumeSink(Volume& volume, std::size_t index) : volume_(volume), index_(index) {}
  static std::unique_ptr<CaptureSink> create(Volume& volume) {
    std::lock_guard lock(volume.mutex);
    volume.files.emplace_back();
    volume.open.push_back(true);
    return std::make_unique<VolumeSink>(volume, volume.files.size() - 1);
  }
  bool write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(volume_.mutex);
    if (volume_.readOnly || !volume_.open[index_]) return false;
    auto& file = volume_.files[index_];
    file.insert(file.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool sync() override {
    std::lock_guard lock(volume_.mutex);
    return !volume_.readOnly && volume_.open[index_];
  }
  std::string errorText() const override { return "Read-only file system"; }
  bool storageGone() const override {
    std::lock_guard lock(volume_.mutex);
    return volume_.readOnly;
  }
  bool rewindTo(std::uint64_t size) override {
    std::lock_guard lock(volume_.mutex);
    if (volume_.readOnly || size > volume_.files[index_].size()) return false;
    volume_.files[index_].resize(size);
    return true;
  }
  void release() override {
    std::lock_guard lock(volume_.mutex);
    volume_.open[index_] = false;
  }
  std::unique_ptr<CaptureSink> continuation(std::string* error) override {
    {
      std::lock_guard lock(volume_.mutex);
      if (volume_.readOnly) {
        *error = "Read-only file system";
        return nullptr;
      }
    }
    return create(volume_);
  }
  std::string name() const override { return index_ == 0 ? "r.qxcap" : "r-" + std::to_string(index_ + 1) + ".qxcap"; }

 private:
  Volume& volume_;
  std::size_t index_;
};

}  // namespace

// Storage that turns read-only does not come back while the file is open: the recorder
// closes the file (it ends after its last whole chunk) and goes on in a numbered
// continuation once one can be made, which starts with the gap's line; the two files hold
// every screen kept, in order, and the summary names both and counts what was lost.
TEST(Recorder, AReadOnlyDiskIsLetGoAndTheRecordingGoesOnInANumberedFile) {
  CaptureRecorder::Options options = smallQueue();
  options.retryInterval = std::chrono::milliseconds(20);
  CaptureRecorder recorder(options);
  Notices notices;
  recorder.setNoticeListener(notices.listener());
  Volume volume;
  std::uint8_t fill = 0;
  const auto feed = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const auto s = screen(++fill);
      recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, s);
    }
  };
  CaptureHeader header;
  header.unitName = "unit 7";
  ASSERT_TRUE(recorder.start(VolumeSink::create(volume), header, nullptr, AtUnplug::GoOn, OnTrouble::RideOut));
  feed(3);
  ASSERT_TRUE(waitUntil([&] { return readBack(volume.copy(0)).first.size() == 3; }));

  volume.setReadOnly(true);
  feed(20);
  ASSERT_TRUE(waitUntil([&] { return notices.saw("r.qxcap is on storage that refuses writes (Read-only file system)"); }));
  ASSERT_TRUE(waitUntil([&] { return !volume.isOpen(0); })) << "the file is let go, so the disk can be repaired";
  ASSERT_TRUE(waitUntil([&] { return notices.saw("no numbered file to go on in yet (Read-only file system)"); }));
  EXPECT_TRUE(recorder.recording());
  EXPECT_EQ(volume.count(), 1u) << "no continuation while the disk refuses";

  volume.setReadOnly(false);  // unmounted, repaired, mounted again
  ASSERT_TRUE(waitUntil([&] { return notices.saw("; recording goes on in r-2.qxcap"); }));
  feed(4);
  const RecordingSummary summary = recorder.stop();

  EXPECT_TRUE(summary.closedProperly) << summary.error;
  EXPECT_EQ(summary.files, (std::vector<std::string>{"r.qxcap", "r-2.qxcap"}));
  ASSERT_EQ(volume.count(), 2u);
  const auto [before, firstEnd] = readBack(volume.copy(0));
  const auto [after, secondEnd] = readBack(volume.copy(1));
  EXPECT_EQ(firstEnd, CaptureEnd::CutShort) << "the first file ends after its last whole chunk";
  EXPECT_EQ(before, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(secondEnd, CaptureEnd::Complete);
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
  EXPECT_GT(after.front(), 3);
  EXPECT_EQ(after.back(), 27) << "the newest screens are kept";
  EXPECT_EQ(before.size() + after.size(), summary.screens);
  EXPECT_EQ(summary.screens + summary.screensLost, 27u);
  EXPECT_GT(summary.screensLost, 0u);

  CaptureError error;
  const std::vector<std::uint8_t> continuation = volume.copy(1);  // the reader reads it in place
  auto reader = CaptureReader::fromMemory(continuation, &error);
  ASSERT_TRUE(reader) << error.text();
  EXPECT_EQ(reader->header().unitName, "unit 7") << "the continuation has the unit's header";
  CaptureEvent first;
  ASSERT_TRUE(reader->next(first));
  ASSERT_EQ(first.kind, EventKind::Command) << "the gap's line comes first";
  EXPECT_NE(first.command.logLine.find("while writing failed (Read-only file system); recording goes on in r-2.qxcap"),
            std::string::npos) << first.command.logLine;
  EXPECT_TRUE(gapMarks(volume.copy(0)).empty());
}

// Continuations are named beside the first file and never replace a file that is there.
TEST(Recorder, AContinuationTakesTheNextFreeNumberedName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = dir.path().toStdString();
  std::string error;
  auto sink = createFileSink(folder + "/r.qxcap", &error, ExistingFile::Refuse);
  ASSERT_TRUE(sink) << error;
  {
    std::FILE* taken = std::fopen((folder + "/r-2.qxcap").c_str(), "w");
    ASSERT_TRUE(taken);
    std::fputs("keep", taken);
    std::fclose(taken);
  }
  auto next = sink->continuation(&error);
  ASSERT_TRUE(next) << error;
  EXPECT_EQ(next->name(), folder + "/r-3.qxcap");
  EXPECT_EQ(QFileInfo(QString::fromStdString(folder + "/r-2.qxcap")).size(), 4) << "the file there is kept";
  auto third = next->continuation(&error);
  ASSERT_TRUE(third) << error;
  EXPECT_EQ(third->name(), folder + "/r-4.qxcap") << "numbered from the first name, not the continuation's";

  auto plain = createFileSink(folder + "/log", &error, ExistingFile::Refuse);
  ASSERT_TRUE(plain) << error;
  auto plainNext = plain->continuation(&error);
  ASSERT_TRUE(plainNext) << error;
  EXPECT_EQ(plainNext->name(), folder + "/log-2");
}
