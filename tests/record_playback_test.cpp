// Replay through the driver seam: screens come back byte for byte at no faster than the
// recorded pace; a pause does not make the replay rush through the missed time; a
// request waiting for a screen can be cancelled; the end, a loop, a damaged file and the
// recorded commands show as notices; the playback tells where it stands in the recording.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "link/little_endian.h"
#include "link/protocol.h"
#include "record/capture_format.h"
#include "record/capture_playback.h"
#include "record/capture_writer.h"
#include "record/replay_driver.h"
#include "view/screen_format.h"

namespace {

using namespace qx::record;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class MemorySink : public CaptureSink {
 public:
  explicit MemorySink(std::vector<std::uint8_t>& out) : out_(out) {}
  bool write(std::span<const std::uint8_t> b) override {
    out_.insert(out_.end(), b.begin(), b.end());
    return true;
  }
  bool sync() override { return true; }
  std::string errorText() const override { return {}; }

 private:
  std::vector<std::uint8_t>& out_;
};

// Screens n = 0.. at n x `stepUs`, every byte of screen n holding n + 1; one command
// after the second screen.
std::vector<std::uint8_t> captureOf(int screens, std::uint64_t stepUs, bool closed = true) {
  std::vector<std::uint8_t> file;
  CaptureWriter writer(std::make_unique<MemorySink>(file), WriterOptions{2, 1});
  writer.begin(CaptureHeader{});
  for (int n = 0; n < screens; ++n) {
    std::array<std::uint8_t, qx::screen::kTransferBytes> s;
    s.fill(static_cast<std::uint8_t>(n + 1));
    writer.addScreen(std::uint64_t(n) * stepUs, true, qx::screen::kTransferBytes, s);
    if (n == 1) {
      CommandEvent c;
      c.logLine = "Command = 80EEh Data 0100h OK";
      writer.addCommand(std::uint64_t(n) * stepUs + 50000, c);
    }
  }
  if (closed) writer.finish();
  else writer.flushChunk();
  return file;
}

struct Replay {
  explicit Replay(const std::vector<std::uint8_t>& file, bool loop = false) : bytes(file) {
    CaptureError error;
    auto reader = CaptureReader::fromMemory(bytes, &error);
    EXPECT_TRUE(reader) << error.text();
    playback = std::make_shared<CapturePlayback>(std::move(reader), CapturePlayback::Options{loop});
    playback->setNoticeListener([this](const std::string& line) {
      std::lock_guard lock(mutex);
      notices.push_back(line);
    });
    handle = driver().open("replay", qx::Access::Read);
  }
  ReplayDriver driver() { return ReplayDriver(playback, "replay"); }

  // One bulk-IN request as the data thread makes it: the screen's fill byte, 0 when the
  // request ended without a screen, -1 when it was refused.
  int request(std::chrono::milliseconds bound = 20s) {
    qx::wire::rebuildBulkInHeader(record);
    done.clear();
    if (!handle->submit(qx::wire::kIoctlSendNonEp0Transfer, record, done)) return -1;
    if (!done.event.wait(bound)) {
      handle->cancel();
      return 0;
    }
    return done.succeeded ? record[qx::wire::kHeaderSize] : 0;
  }
  std::vector<std::string> takeNotices() {
    std::lock_guard lock(mutex);
    return std::exchange(notices, {});
  }

  std::vector<std::uint8_t> bytes;
  std::shared_ptr<CapturePlayback> playback;
  std::unique_ptr<qx::DeviceHandle> handle;
  std::array<std::uint8_t, qx::wire::kBulkInRecordSize> record{};
  qx::Completion done;
  std::mutex mutex;
  std::vector<std::string> notices;
};

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
}

// A recording whose first event is a command, `firstUs` into the recorder's clock, then
// screens at the given offsets from it (each screen's bytes holding its number from 1).
std::vector<std::uint8_t> captureStartingWithACommand(std::uint64_t firstUs, const std::vector<std::uint64_t>& screensAt) {
  std::vector<std::uint8_t> file;
  CaptureWriter writer(std::make_unique<MemorySink>(file), WriterOptions{2, 1});
  writer.begin(CaptureHeader{});
  CommandEvent c;
  c.logLine = "Command = 80EEh Data 0001h OK";
  writer.addCommand(firstUs, c);
  for (std::size_t n = 0; n < screensAt.size(); ++n) {
    std::array<std::uint8_t, qx::screen::kTransferBytes> s;
    s.fill(static_cast<std::uint8_t>(n + 1));
    writer.addScreen(firstUs + screensAt[n], true, qx::screen::kTransferBytes, s);
  }
  writer.finish();
  return file;
}

TEST(Playback, ScreensComeBackAtNoFasterThanTheRecordedPaceThenTheReplayEnds) {
  Replay replay(captureOf(6, 100000));
  const auto start = Clock::now();
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(replay.request(), n);
  EXPECT_GE(Clock::now() - start, 500ms) << "the recorded span is 500 ms";
  EXPECT_EQ(replay.request(), 0) << "the request that finds the end ends without a screen";
  EXPECT_EQ(replay.request(), -1) << "then the handle refuses, as an unplugged unit does";
  const auto notices = replay.takeNotices();
  EXPECT_TRUE(contains(notices, "Recorded at 0.150 s: Command = 80EEh Data 0100h OK"));
  EXPECT_TRUE(contains(notices, "Replay finished: 6 screens played"));
}

TEST(Playback, APauseDoesNotMakeTheReplayRush) {
  Replay replay(captureOf(6, 100000));
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(replay.request(), n);
  std::this_thread::sleep_for(600ms);  // the data thread paused
  EXPECT_EQ(replay.request(), 4);
  const auto afterPause = Clock::now();
  EXPECT_EQ(replay.request(), 5);
  EXPECT_EQ(replay.request(), 6);
  EXPECT_GE(Clock::now() - afterPause, 190ms) << "the last two keep their recorded 100 ms apart";
}

TEST(Playback, ARequestWaitingForAScreenCanBeCancelledAndLosesNothing) {
  Replay replay(captureOf(2, 3600ull * 1000000));  // the second screen an hour later
  EXPECT_EQ(replay.request(), 1);
  EXPECT_EQ(replay.request(100ms), 0);  // cancelled while waiting
  EXPECT_EQ(replay.playback->screensPlayed(), 1u);
  replay.handle.reset();  // closing a handle with a request in flight returns too
}

TEST(Playback, LoopingStartsAgainAndADamagedChunkIsSkippedAndSaid) {
  {
    Replay replay(captureOf(3, 1000), /*loop=*/true);
    std::vector<int> got;
    for (int i = 0; i < 7; ++i) got.push_back(replay.request());
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));
  }
  {
    auto file = captureOf(6, 1000);
    // Chunks of two screens: damage the second, the replay goes on with the third.
    // After the header and its spare copy.
    const std::size_t first = qx::record::format::kFileHeaderFixedSize + qx::record::format::kSpareHeaderHeadSize +
                              2 * qx::le::get32(file, 12);
    const std::size_t second = first + qx::record::format::kChunkHeaderSize + qx::le::get32(file, first + 4);
    file[second + 30] ^= 0xFF;
    Replay replay(file);
    std::vector<int> played;
    for (int got = replay.request(); got > 0; got = replay.request()) played.push_back(got);
    EXPECT_EQ(played, (std::vector<int>{1, 2, 5, 6})) << "only the damaged chunk's screens are lost";
    const auto notices = replay.takeNotices();
    EXPECT_TRUE(contains(notices, "Replay: the capture is damaged at offset " + std::to_string(second)))
        << "the damage is named with its offset";
  }
  {
    // One flipped bit in the header: every screen still plays, and the damage is said.
    auto file = captureOf(6, 1000);
    file[25] ^= 0x10;
    Replay replay(file);
    std::vector<int> played;
    for (int got = replay.request(); got > 0; got = replay.request()) played.push_back(got);
    EXPECT_EQ(played, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(contains(replay.takeNotices(), "Replay: the capture is damaged at offset 20: the file header is damaged"));
  }
  {
    Replay replay(captureOf(4, 1000, /*closed=*/false));
    int played = 0;
    while (replay.request() > 0) ++played;
    EXPECT_EQ(played, 4) << "an unfinished capture plays to its last chunk";
  }
}

TEST(Playback, TheWriteHandleRefusesAndForeignPathsAreNotFound) {
  Replay replay(captureOf(1, 1000));
  ReplayDriver driver = replay.driver();
  qx::OpenFailure why = qx::OpenFailure::None;
  EXPECT_EQ(driver.open("/dev/bus/usb/001/002", qx::Access::Read, &why), nullptr);
  EXPECT_EQ(why, qx::OpenFailure::NotFound);
  auto writer = driver.open("replay", qx::Access::Write, &why);
  ASSERT_NE(writer, nullptr);
  auto command = qx::wire::makeCommandRecord(qx::wire::kCommandKey, qx::wire::kKeyF1);
  qx::Completion done;
  EXPECT_FALSE(writer->submit(qx::wire::kIoctlSendEp0ControlTransfer, command, done)) << "no unit takes keys";
}

}  // namespace

namespace {

TEST(Playback, TheRecordedTimeOfTheScreenShownCountsFromTheFirstEventAndStartsAgainWithALoop) {
  // Three hours into the recorder's clock: the time told is the recording's, not the clock's.
  Replay replay(captureStartingWithACommand(3 * 3600ull * 1000000, {200000, 250000, 300000}), /*loop=*/true);
  EXPECT_EQ(replay.playback->lastScreenUs(), 0u) << "no screen yet";
  const struct {
    int screen;
    std::uint64_t us;
  } expected[] = {{1, 200000}, {2, 250000}, {3, 300000}, {1, 200000}, {2, 250000}};
  for (const auto& e : expected) {
    ASSERT_EQ(replay.request(), e.screen);
    EXPECT_EQ(replay.playback->lastScreenUs(), e.us) << "after screen " << e.screen;
  }
}

TEST(Playback, ACancelledRequestLeavesTheTimeOfTheScreenShown) {
  Replay replay(captureStartingWithACommand(0, {100000, 3600ull * 1000000}));  // the second an hour later
  EXPECT_EQ(replay.request(), 1);
  EXPECT_EQ(replay.request(100ms), 0);
  EXPECT_EQ(replay.playback->lastScreenUs(), 100000u) << "the first screen is still the one shown";
}

}  // namespace
