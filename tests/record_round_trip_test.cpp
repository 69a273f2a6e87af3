// Record the simulated unit through the real link (a key command and a replug included),
// play the file back through the same link, and compare what the view presented: the
// replay shows the live pictures in the same order, and the file holds every transfer
// the data threads completed.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "link/device_watcher.h"
#include "link/usb_link.h"
#include "link/usb_thread.h"
#include "record/capture_playback.h"
#include "record/capture_recorder.h"
#include "record/replay_device_source.h"
#include "record/replay_driver.h"
#include "record/unit_header.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_source.h"
#include "sim/sim_driver.h"
#include "support/link_fixtures.h"
#include "view/offscreen_draw_control.h"
#include "view/tile_renderer.h"

namespace {

using qx::test::waitUntil;
using namespace qx::record;

// Draws what the link hands over and keeps a digest of every presented picture.
struct PresentedPictures {
  PresentedPictures() { renderer.DXDrawInitialize(control); }
  ~PresentedPictures() { renderer.DXDrawFinalize(); }

  qx::FrameSink sink() {
    return [this](std::span<const std::uint8_t> in) {
      renderer.DrawVideoData(in, control);
      // A new data thread draws its buffer once before its first transfer has filled it.
      // That picture comes from no transfer, so no recording holds it; and after a
      // restart it leaves its trace in the next picture, drawn over it. The first thread
      // starts the same way live and replayed.
      if (std::all_of(in.begin(), in.end(), [](std::uint8_t b) { return b == 0; })) {
        skipNext = ++freshBuffers > 1;
        return;
      }
      if (std::exchange(skipNext, false)) return;
      const QImage& image = control.Presented().Image();
      digests.push_back(QCryptographicHash::hash(
          QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()),
          QCryptographicHash::Sha1));
    };
  }
  // The pictures in order, each change once.
  std::vector<QByteArray> changes() const {
    std::vector<QByteArray> out;
    for (const QByteArray& d : digests)
      if (out.empty() || out.back() != d) out.push_back(d);
    return out;
  }

  qx::view::TileRenderer renderer;
  qx::view::OffscreenDrawControl control;
  std::vector<QByteArray> digests;
  int freshBuffers = 0;
  bool skipNext = false;
};

// Counts what the data threads hand to the recorder.
class CountingTap : public qx::LinkTap {
 public:
  explicit CountingTap(qx::LinkTap& next) : next_(next) {}
  void transferCompleted(qx::TransferEnd end, std::uint32_t bytes, std::span<const std::uint8_t> in) override {
    ++transfers;
    next_.transferCompleted(end, bytes, in);
  }
  void recordSent(qx::SentRecord kind, std::span<const std::uint8_t> record, bool ok, std::uint32_t bytes,
                  const QString& line) override {
    ++records;
    next_.recordSent(kind, record, ok, bytes, line);
  }
  void unitsGone() override { next_.unitsGone(); }

  std::atomic<std::uint64_t> transfers{0};
  int records = 0;

 private:
  qx::LinkTap& next_;
};

TEST(RecordRoundTrip, ReplayPresentsTheLivePicturesInOrder) {
  QTemporaryDir dir;
  const std::string file = QDir(dir.path()).filePath("capture.qxcap").toStdString();

  PresentedPictures live;
  CaptureRecorder recorder;
  CountingTap tap(recorder);
  std::uint64_t liveTransfers = 0;
  QStringList liveUnits;
  {
    auto bus = std::make_shared<qx::sim::SimBus>();
    auto unit = bus->addUnit();
    unit->setFrameRate(50);
    qx::sim::SimulatedDriver driver(*bus);
    qx::sim::SimDeviceSource source(bus);
    qx::test::RecordingLinkView view;
    qx::UsbLink link(driver, source, live.sink());
    view.Watch(link);
    link.SetLinkTap(&tap);

    const auto devices = source.listDevices();
    ASSERT_TRUE(devices && !devices->empty());
    std::string error;
    auto sink = createFileSink(file, &error);
    ASSERT_TRUE(sink) << error;
    ASSERT_TRUE(recorder.start(std::move(sink),
                               makeCaptureHeader("test", &source, unit->devicePath(), "\\Device\\USBPDO-7"), &error))
        << error;

    link.WMDeviceChange(qx::kDevNodesChanged);
    const auto presentedAtLeast = [&](std::size_t n) {
      return waitUntil([&] { return live.changes().size() >= n; });
    };
    ASSERT_TRUE(presentedAtLeast(4));
    link.SetQXCommand(qx::wire::kCommandKey, qx::wire::kKeyF1);  // changes the instrument's screen
    ASSERT_TRUE(presentedAtLeast(8));
    link.CancelUSBThread();
    liveTransfers += link.DataThread()->CompletedTransfers;
    liveUnits = view.units;
    // A replug under a running recording: the link connects again and records on.
    bus->unplug(unit->devicePath());
    bus->plugIn(unit->devicePath());
    link.WMDeviceChange(qx::kDevNodesChanged);
    link.SetQXCommand(qx::wire::kCommandKey, qx::wire::kKeyF2);
    ASSERT_TRUE(presentedAtLeast(12));
    link.CancelUSBThread();
    liveTransfers += link.DataThread()->CompletedTransfers;
    const RecordingSummary summary = recorder.stop();
    EXPECT_TRUE(summary.closedProperly) << summary.error;
    EXPECT_EQ(summary.end, RecordingEnd::Stopped);
    EXPECT_EQ(summary.screens, tap.transfers.load()) << "no screen dropped";
    EXPECT_EQ(summary.screens, liveTransfers);
    EXPECT_EQ(summary.commands, static_cast<std::uint64_t>(tap.records));
    EXPECT_GE(tap.records, 4);  // two connects and two keys
  }

  CaptureError error;
  auto playback = CapturePlayback::open(file, {}, &error);
  ASSERT_TRUE(playback) << error.text();
  EXPECT_EQ(playback->header().unitName, "\\Device\\USBPDO-7");
  std::vector<std::string> notices;
  std::mutex noticeMutex;
  playback->setNoticeListener([&](const std::string& line) {
    std::lock_guard lock(noticeMutex);
    notices.push_back(line);
  });

  PresentedPictures replay;
  {
    ReplayDriver driver(playback, "replay");
    ReplayDeviceSource source(playback->header(), "replay", "capture.qxcap");
    qx::test::RecordingLinkView view;
    qx::UsbLink link(driver, source, replay.sink());
    view.Watch(link);
    link.WMDeviceChange(qx::kDevNodesChanged);
    ASSERT_EQ(view.units, liveUnits) << "the replay lists the recorded unit";
    // The link window's Stop holds the replay; Continue goes on from where it stopped.
    ASSERT_TRUE(waitUntil([&] { return playback->screensPlayed() >= 3; }));
    link.SuspendUSBThread();
    waitUntil([] { return false; }, std::chrono::milliseconds(1000));  // the pass in flight ends
    const std::uint64_t playedWhenPaused = playback->screensPlayed();
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(playback->screensPlayed(), playedWhenPaused) << "a paused data thread asks for no screen";
    link.ResumeUSBThread();
    ASSERT_TRUE(waitUntil([&] { return playback->ended(); }));
    link.CancelUSBThread();
  }
  EXPECT_EQ(playback->screensPlayed(), liveTransfers);

  // Every picture the live view presented comes back, in the same order. The replay may
  // show three more: each live data thread's last screen before its cancel, never drawn
  // live, and the first screen after the restart, drawn live over the new thread's
  // empty buffer and replayed over the screen before it.
  const auto liveChanges = live.changes();
  const auto replayChanges = replay.changes();
  std::size_t matched = 0;
  for (const QByteArray& d : replayChanges)
    if (matched < liveChanges.size() && d == liveChanges[matched]) ++matched;
  EXPECT_LE(replayChanges.size() - matched, 3u);
  EXPECT_EQ(matched, liveChanges.size()) << "live pictures " << liveChanges.size() << ", replayed "
                                         << replayChanges.size();

  std::lock_guard lock(noticeMutex);
  const auto has = [&](const std::string& text) {
    return std::any_of(notices.begin(), notices.end(), [&](const auto& n) { return n.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("Command = 80EEh Data 0100h OK")) << "the key command shows at its time";
  EXPECT_TRUE(has("Command = AAAAh Data 0000h OK"));
  EXPECT_TRUE(has("Replay finished"));
}

}  // namespace
