// Exports of screen sequences, per screen, beside a plain per-byte table decoder of the
// same dump files in the same run:
//   Stream_*   the dump files read one by one and composed as the render tool does,
//              against the same files read and decoded byte by byte through a table;
//   Gif_*      the same screens composed and written as an animated GIF;
//   Mp4_*      the same screens composed and written as an H.264 video.
// The summary prints the medians per screen, their ratio to the plain decoder, and
// what a 10-minute capture (15,000 screens) would take at that pace.
//
//   export_bench [benchmark flags]
//   export_bench --make-dumps DIR COUNT     writes COUNT dumps of the simulated unit's
//                                            live screen (DIR/000001.bin, ...) and exits
//   export_bench --make-capture FILE COUNT  writes the same screens as a capture file,
//                                            25 a second, and exits
// Without --benchmark_repetitions it runs 5 repetitions and reports aggregates only.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/median_runner.h"
#include "record/capture_sink.h"
#include "record/capture_writer.h"
#include "export/dump_frame_source.h"
#include "export/export_gif.h"
#include "export/export_mp4.h"
#include "export/export_picture.h"
#include "export/export_run.h"
#include "sim/screen_generator.h"
#include "view/palette.h"
#include "view/screen_format.h"
#include "view/surface.h"

namespace {

constexpr int kScreens = 250;  // ten seconds of the unit
constexpr double kTenMinutes = 15'000;

// Live screens: the trace moves from screen to screen, the blocks come in the unit's
// shuffled order.
std::vector<std::uint8_t> liveScreen(std::uint32_t frame) {
  return qx::sim::encodeScreen(qx::sim::composeTypicalScreen(frame), qx::sim::BlockOrder::Shuffled, frame);
}

bool writeDumps(const QString& folder, int count) {
  if (!QDir().mkpath(folder)) return false;
  for (int i = 0; i < count; ++i) {
    QFile file(QDir(folder).filePath(QStringLiteral("%1.bin").arg(i + 1, 6, 10, QChar('0'))));
    const std::vector<std::uint8_t> bytes = liveScreen(static_cast<std::uint32_t>(i));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()))
      return false;
  }
  return true;
}

bool writeCapture(const QString& path, int count) {
  std::string error;
  std::unique_ptr<qx::record::CaptureSink> sink = qx::record::createFileSink(path.toStdString(), &error);
  if (!sink) return false;
  qx::record::CaptureWriter writer(std::move(sink));
  qx::record::CaptureHeader header;
  header.programVersion = "export_bench";
  bool ok = writer.begin(header);
  for (int i = 0; ok && i < count; ++i) {
    const std::vector<std::uint8_t> bytes = liveScreen(static_cast<std::uint32_t>(i));
    ok = writer.addScreen(static_cast<std::uint64_t>(i) * 40'000, true, qx::screen::kTransferBytes,
                          std::span<const std::uint8_t, qx::screen::kTransferBytes>(bytes.data(), bytes.size()));
  }
  return ok && writer.finish();
}

struct Dumps {
  QTemporaryDir dir;
  QStringList paths;
};

const Dumps& dumps() {
  static const Dumps* made = [] {
    auto* d = new Dumps;
    writeDumps(d->dir.path(), kScreens);
    for (int i = 0; i < kScreens; ++i)
      d->paths << QDir(d->dir.path()).filePath(QStringLiteral("%1.bin").arg(i + 1, 6, 10, QChar('0')));
    return d;
  }();
  return *made;
}

// The simplest correct decoder, with the same file reading as the tool: every byte
// becomes its two pixels through a table.
void BM_Stream_PlainDecoder(benchmark::State& state) {
  std::array<std::uint64_t, 256> pairs{};
  for (int v = 0; v < 256; ++v) {
    const std::uint64_t left = qx::view::Surface::ColorMatch(qx::view::ScreenPalette[v >> 4]);
    const std::uint64_t right = qx::view::Surface::ColorMatch(qx::view::ScreenPalette[v & 0x0f]);
    pairs[v] = left | (right << 32);
  }
  qx::view::Surface picture(qx::screen::kWidth, qx::screen::kHeight);
  std::vector<std::uint8_t> screen(qx::screen::kTransferBytes);
  for (auto _ : state) {
    for (const QString& path : dumps().paths) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly) ||
          file.read(reinterpret_cast<char*>(screen.data()), static_cast<qint64>(screen.size())) !=
              static_cast<qint64>(screen.size())) {
        state.SkipWithError("cannot read a dump");
        return;
      }
      if (screen[0] == qx::screen::kSkipMarker) continue;
      std::uint32_t* pixels = picture.ScanLine(0);
      for (int n = 0; n < qx::screen::kBlockCount; ++n) {
        const std::uint8_t* block = screen.data() + qx::screen::kBlockSize * n;
        const int index = block[qx::screen::kIndexHighByte] << 8 | block[qx::screen::kIndexLowByte];
        if (index >= qx::screen::kBlockCount) continue;
        std::uint32_t* to = pixels + qx::screen::kBlockPixels * index;
        for (int b = 0; b < 60; ++b) std::memcpy(to + 2 * b, &pairs[block[qx::screen::kFirstSegmentByte + b]], 8);
      }
      benchmark::DoNotOptimize(pixels);
    }
  }
  state.SetItemsProcessed(state.iterations() * kScreens);
}

// Reading and composing only, as for the last picture: nothing is written.
class DiscardingSink : public qx::record::PictureSink {
 public:
  bool WantsEveryPicture() const override { return false; }
  bool Write(const qx::record::IndexedPicture& picture, std::int64_t, std::int64_t) override {
    benchmark::DoNotOptimize(picture.pixels.data());
    return true;
  }
  bool Finish() override { return true; }
  QString Error() const override { return {}; }
};

template <typename Sink>
void exportDumps(benchmark::State& state, int scale, const char* suffix) {
  const QTemporaryDir out;
  const QString path = out.filePath(QStringLiteral("out") + QLatin1String(suffix));
  for (auto _ : state) {
    qx::record::DumpFrameSource source(dumps().paths);
    Sink sink(path);
    qx::record::ExportOptions options;
    options.scale = scale;
    const qx::record::ExportOutcome outcome = qx::record::RunExport(source, sink, options);
    if (outcome.result != qx::record::ExportOutcome::Result::Done) {
      state.SkipWithError(qPrintable(outcome.error));
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kScreens);
  state.counters["bytes_per_screen"] = static_cast<double>(QFile(path).size()) / kScreens;
}

struct NullSinkFactory : DiscardingSink {
  explicit NullSinkFactory(const QString&) {}
};

void BM_Stream_Composed(benchmark::State& state) { exportDumps<NullSinkFactory>(state, 1, ".none"); }
void BM_Gif_Scale1(benchmark::State& state) { exportDumps<qx::record::GifSink>(state, 1, ".gif"); }
void BM_Gif_Scale2(benchmark::State& state) { exportDumps<qx::record::GifSink>(state, 2, ".gif"); }
void BM_Mp4_Scale1(benchmark::State& state) { exportDumps<qx::record::Mp4Sink>(state, 1, ".mp4"); }
void BM_Mp4_Scale2(benchmark::State& state) { exportDumps<qx::record::Mp4Sink>(state, 2, ".mp4"); }

BENCHMARK(BM_Stream_PlainDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stream_Composed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gif_Scale1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gif_Scale2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mp4_Scale1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mp4_Scale2)->Unit(benchmark::kMillisecond)->UseRealTime();


void printSummary(const std::map<std::string, double>& medians) {
  const auto baseline = medians.find("BM_Stream_PlainDecoder");
  if (baseline == medians.end()) return;
  std::printf("\nMedian per screen (%d live screens from dump files), ratio to the plain decoder,\n"
              "and the time for a 10-minute capture (15,000 screens) at that pace:\n",
              kScreens);
  for (const auto& [name, ms] : medians) {
    const double perScreen = ms / kScreens;
    std::printf("  %-24s %8.3f ms   ratio %6.2f   10 min: %6.1f s\n", name.c_str(), perScreen,
                ms / baseline->second, perScreen * kTenMinutes / 1000.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make-capture") == 0) {
    const int count = std::atoi(argv[3]);
    if (count <= 0 || !writeCapture(QString::fromLocal8Bit(argv[2]), count)) {
      std::fprintf(stderr, "cannot write a capture of %s screens to %s\n", argv[3], argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--make-dumps") == 0) {
    const int count = std::atoi(argv[3]);
    if (count <= 0 || !writeDumps(QString::fromLocal8Bit(argv[2]), count)) {
      std::fprintf(stderr, "cannot write %s dumps to %s\n", argv[3], argv[2]);
      return 1;
    }
    return 0;
  }
  std::map<std::string, double> medians;
  if (!qx::bench::RunWithMedians(argc, argv, 5, &medians)) return 1;
  printSummary(medians);
  return 0;
}
