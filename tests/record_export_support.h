#pragma once
// Test helpers for exports: a short sequence of screens with the pictures the view
// shows after each, worked out by the straight per-pixel decoding of view_reference.h,
// and a frame source that plays such a sequence from memory.

#include <QString>

#include <cstdint>
#include <vector>

#include "record/capture_sink.h"
#include "record/capture_writer.h"
#include "export/frame_source.h"
#include "sim/screen_generator.h"
#include "view_reference.h"

namespace qx::record::test {

using view::test::Buffer;
using view::test::RgbPicture;

struct Screen {
  Buffer bytes;
  std::int64_t timeMicroseconds = 0;
};

// The screens to export and, for each, the picture once it is drawn.
struct Sequence {
  std::vector<Screen> screens;
  std::vector<RgbPicture> pictures;

  void Add(Buffer bytes, std::int64_t time) {
    RgbPicture picture = pictures.empty() ? RgbPicture{} : pictures.back();
    if (bytes[0] != screen::kSkipMarker) view::test::referenceDecode(bytes, picture);
    screens.push_back({std::move(bytes), time});
    pictures.push_back(std::move(picture));
  }
};

// Live screens whose trace moves, in shuffled block order, at an uneven pace; among
// them a screen that carries only some blocks, one marked "do not draw" and one equal
// to the screen before it.
inline Sequence MakeSequence() {
  Sequence sequence;
  const std::int64_t times[] = {0, 40'000, 80'000, 135'000, 160'000, 205'000, 240'000, 281'000};
  int t = 0;
  for (std::uint32_t frame = 0; frame < 3; ++frame)
    sequence.Add(sim::encodeScreen(sim::composeTypicalScreen(frame * 7), sim::BlockOrder::Shuffled, frame),
                 times[t++]);
  std::vector<int> indices(screen::kBlockCount, 0xffff);
  for (int n = 100; n < 180; ++n) indices[static_cast<std::size_t>(n)] = n + 200;
  sequence.Add(view::test::makeBuffer(indices, 77), times[t++]);
  Buffer skipped = view::test::makeBuffer(view::test::indicesInOrder(), 78);
  skipped[0] = screen::kSkipMarker;
  sequence.Add(skipped, times[t++]);
  const Buffer again = sim::encodeScreen(sim::composeTypicalScreen(40));
  sequence.Add(again, times[t++]);
  sequence.Add(again, times[t++]);
  sequence.Add(view::test::makeBuffer(view::test::indicesInOrder(), 79), times[t++]);
  return sequence;
}

// Plays screens from memory; fails instead of giving screen `failAt` when set.
class MemoryFrameSource : public FrameSource {
 public:
  explicit MemoryFrameSource(const std::vector<Screen>& screens, std::size_t failAt = SIZE_MAX)
      : FScreens(screens), FFailAt(failAt) {}

  Step Next(SourceFrame& frame) override {
    if (FNext == FFailAt) return Step::Failed;
    if (FNext >= FScreens.size()) return Step::End;
    frame.bytes = FScreens[FNext].bytes;
    frame.timeMicroseconds = FScreens[FNext].timeMicroseconds;
    ++FNext;
    return Step::Frame;
  }
  QString Error() const override { return QStringLiteral("screen %1 is damaged").arg(FFailAt); }
  std::int64_t ScreenCount() const override { return static_cast<std::int64_t>(FScreens.size()); }

 private:
  const std::vector<Screen>& FScreens;
  std::size_t FFailAt;
  std::size_t FNext = 0;
};

// Writes `screens` as a capture file, the first arriving `startUs` into the recording,
// with a key command after every second screen, `screensPerChunk` screens to a chunk.
// Empty when written, else why not.
inline std::string WriteCapture(const QString& path, const std::vector<Screen>& screens, std::uint64_t startUs,
                                std::size_t screensPerChunk = 3) {
  std::string error;
  std::unique_ptr<CaptureSink> sink = createFileSink(path.toStdString(), &error);
  if (!sink) return error;
  CaptureWriter writer(std::move(sink), WriterOptions{screensPerChunk, 3});
  CaptureHeader header;
  header.programVersion = "test";
  header.unitName = "QXC2207";
  bool ok = writer.begin(header);
  for (std::size_t i = 0; ok && i < screens.size(); ++i) {
    const std::uint64_t at = startUs + static_cast<std::uint64_t>(screens[i].timeMicroseconds);
    ok = writer.addScreen(at, true, screen::kTransferBytes,
                          std::span<const std::uint8_t, screen::kTransferBytes>(screens[i].bytes.data(),
                                                                                screen::kTransferBytes));
    if (ok && i % 2 == 1) {
      CommandEvent key;
      key.ok = true;
      key.record = std::vector<std::uint8_t>(46, 0x80);
      key.logLine = "key";
      ok = writer.addCommand(at + 10, key);
    }
  }
  ok = ok && writer.finish();
  return ok ? std::string() : writer.errorText();
}

// Empty when `pixel(x, y)` shows `expected` enlarged `scale` times, else where not.
template <typename PixelAt>
QString ScaledDifferences(const RgbPicture& expected, int scale, PixelAt pixel) {
  int count = 0;
  QString first;
  for (int y = 0; y < screen::kHeight * scale; ++y) {
    for (int x = 0; x < screen::kWidth * scale; ++x) {
      const QRgb want = expected.pixels[static_cast<std::size_t>((y / scale) * screen::kWidth + x / scale)];
      const QRgb got = pixel(x, y) | 0xff000000u;
      if (got == want) continue;
      if (count++ == 0) first = QStringLiteral("first at (%1, %2): want %3, got %4").arg(x).arg(y).arg(want, 8, 16).arg(got, 8, 16);
    }
  }
  return count == 0 ? QString() : QStringLiteral("%1 pixels differ, %2").arg(count).arg(first);
}

}  // namespace qx::record::test
