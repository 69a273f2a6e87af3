// What recording costs: per screen on the data thread (the tap's copy into the queue)
// and on the recorder's thread (delta, compression, chunking), against the data thread's
// own copy of a screen as the baseline in the same run; and the size of a minute of
// capture for the simulated unit's typical screen (in order, and with its blocks
// shuffled) and for the worst screen (random bytes). The counters give the share of a
// core at 25 screens a second and the megabytes a minute and ten minutes take.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "record/capture_recorder.h"
#include "record/capture_format.h"
#include "record/capture_writer.h"
#include "sim/screen_generator.h"
#include "view/screen_format.h"

namespace {

using namespace qx;
using namespace qx::record;

constexpr double kScreensPerSecond = 25.0;
constexpr int kScreensPerMinute = 60 * 25;

// A disk that counts the bytes and keeps none.
class CountingSink : public CaptureSink {
 public:
  explicit CountingSink(std::uint64_t* bytes) : bytes_(bytes) {}
  bool write(std::span<const std::uint8_t> b) override {
    *bytes_ += b.size();
    return true;
  }
  bool sync() override { return true; }
  std::string errorText() const override { return {}; }

 private:
  std::uint64_t* bytes_;
};

enum Stream { kTypicalInOrder = 0, kTypicalShuffled = 1, kRandom = 2 };

// `count` consecutive screens of one kind of stream.
std::vector<std::vector<std::uint8_t>> makeStream(Stream kind, int count) {
  std::vector<std::vector<std::uint8_t>> screens;
  std::mt19937 random(3);
  for (int n = 0; n < count; ++n) {
    if (kind == kRandom) {
      std::vector<std::uint8_t> s(screen::kTransferBytes);
      for (auto& b : s) b = static_cast<std::uint8_t>(random());
      screens.push_back(std::move(s));
    } else {
      screens.push_back(sim::encodeScreen(sim::composeTypicalScreen(static_cast<std::uint32_t>(n)),
                                          kind == kTypicalShuffled ? sim::BlockOrder::Shuffled
                                                                   : sim::BlockOrder::InOrder,
                                          static_cast<std::uint32_t>(n)));
    }
  }
  return screens;
}

std::span<const std::uint8_t, screen::kTransferBytes> asScreen(const std::vector<std::uint8_t>& s) {
  return std::span<const std::uint8_t, screen::kTransferBytes>(s.data(), screen::kTransferBytes);
}

// A screen's cost in ns, as the share of one core that 25 screens a second take, in
// hundredths of a percent (the counter prints whole numbers well).
void shareOfACore(benchmark::State& state) {
  state.counters["core_share_bp_at_25_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / (kScreensPerSecond * 1e4),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Baseline_DataThreadCopy(benchmark::State& state) {
  std::vector<std::uint8_t> from(screen::kTransferBytes, 0x5A), to(screen::kTransferBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  shareOfACore(state);
}

// The data thread's share while recording: the tap copies the screen into a queue slot.
// The queue is drained by the recorder's thread into a sink that keeps nothing.
void BM_TapWhileRecording(benchmark::State& state) {
  CaptureRecorder::Options options;
  options.queueSlots = 1 << 14;  // the writer's cost is measured apart
  CaptureRecorder recorder(options);
  std::uint64_t bytes = 0;
  recorder.start(std::make_unique<CountingSink>(&bytes), CaptureHeader{});
  const auto screens = makeStream(kTypicalInOrder, 50);
  std::size_t n = 0;
  for (auto _ : state) {
    recorder.transferCompleted(TransferEnd::Ok, screen::kTransferBytes, screens[n++ % screens.size()]);
    if (!recorder.recording()) {
      state.SkipWithError("the queue overflowed");
      break;
    }
  }
  recorder.stop();  // after the timed loop: drains the queue
  shareOfACore(state);
}

// The timed loop of the writer benchmarks: one screen of `screens` an iteration, 40 ms
// apart. Returns how many were written.
template <typename Screens>
std::size_t writeScreensWhileTimed(benchmark::State& state, CaptureWriter& writer, const Screens& screens) {
  std::size_t n = 0;
  for (auto _ : state) {
    writer.addScreen(n * 40000, true, screen::kTransferBytes, asScreen(screens[n % screens.size()]));
    ++n;
  }
  return n;
}

// The recorder thread's share: delta against the screen before, compression, chunks.
void BM_WriteScreen(benchmark::State& state) {
  const auto screens = makeStream(static_cast<Stream>(state.range(0)), 250);
  std::uint64_t bytes = 0;
  WriterOptions options;
  options.compressionLevel = static_cast<int>(state.range(1));
  CaptureWriter writer(std::make_unique<CountingSink>(&bytes), options);
  writer.begin(CaptureHeader{});
  writeScreensWhileTimed(state, writer, screens);
  writer.finish();
  shareOfACore(state);
}

// One minute of stream (1500 screens) written whole; the size is the figure that counts.
void BM_CaptureSizePerMinute(benchmark::State& state) {
  const auto screens = makeStream(static_cast<Stream>(state.range(0)), kScreensPerMinute);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    WriterOptions options;
    options.compressionLevel = static_cast<int>(state.range(1));
    CaptureWriter writer(std::make_unique<CountingSink>(&bytes), options);
    writer.begin(CaptureHeader{});
    for (int n = 0; n < kScreensPerMinute; ++n)
      writer.addScreen(std::uint64_t(n) * 40000, true, screen::kTransferBytes, asScreen(screens[std::size_t(n)]));
    writer.finish();
  }
  state.counters["MB_per_minute"] = static_cast<double>(bytes) / 1e6;
  state.counters["MB_per_10_minutes"] = static_cast<double>(bytes) * 10 / 1e6;
  state.counters["raw_MB_per_minute"] = double(kScreensPerMinute) * double(screen::kTransferBytes) / 1e6;
}

// A sink that passes bytes on and leaves them in the system's cache: the writer as it
// was before each chunk was synced.
class UnsyncedSink : public CaptureSink {
 public:
  explicit UnsyncedSink(std::unique_ptr<CaptureSink> file) : file_(std::move(file)) {}
  bool write(std::span<const std::uint8_t> b) override { return file_->write(b); }
  bool sync() override { return true; }
  std::string errorText() const override { return file_->errorText(); }

 private:
  std::unique_ptr<CaptureSink> file_;
};

// The recorder thread's share when each one-second chunk is synced to a real disk, against
// the same chunks left in the cache (arg 0): the price of a recording that survives a
// power cut. The file lies in the folder the benchmark runs in (a disk, not tmpfs).
void BM_WriteScreenToFile(benchmark::State& state) {
  const bool synced = state.range(0) != 0;
  const auto screens = makeStream(kTypicalInOrder, 250);
  const std::string path = "record_bench_sync.qxcap";
  std::string error;
  std::unique_ptr<CaptureSink> sink = createFileSink(path, &error, ExistingFile::Replace);
  if (!sink) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (!synced) sink = std::make_unique<UnsyncedSink>(std::move(sink));
  CaptureWriter writer(std::move(sink));
  writer.begin(CaptureHeader{});
  const std::size_t n = writeScreensWhileTimed(state, writer, screens);
  writer.finish();
  std::remove(path.c_str());
  shareOfACore(state);
  state.counters["chunks"] = static_cast<double>(n / 25);
}

// A minute of stream packed chunk by chunk in one stored form, at one zstd level, to
// choose the writer's: 0 every screen after a chunk's first as its delta, 1 every screen
// as it is, 2 whichever of the two packs the chunk smaller. The size and the CPU a
// screen on the recorder's thread are the figures.
void BM_ChunkForm(benchmark::State& state) {
  const auto kind = static_cast<Stream>(state.range(0));
  const int form = static_cast<int>(state.range(1));
  const int level = static_cast<int>(state.range(2));
  const auto screens = makeStream(kind, kScreensPerMinute);
  constexpr std::size_t perChunk = 25;
  const auto rawChunk = [&](std::size_t first, bool delta) {
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> stored(screen::kTransferBytes);
    format::BlockPlaces places;
    for (std::size_t n = first; n < first + perChunk; ++n) {
      const bool asDelta = delta && n != first;
      std::uint8_t head[format::kEventHeadSize + format::kScreenFixedSize] = {format::kEventScreen};
      head[format::kEventHeadSize] = asDelta ? format::kScreenDelta | format::kScreenSucceeded : format::kScreenSucceeded;
      raw.insert(raw.end(), std::begin(head), std::end(head));
      if (asDelta) {
        places.learn(screens[n - 1]);
        format::applyDelta(screens[n], screens[n - 1], places, stored.data());
        raw.insert(raw.end(), stored.begin(), stored.end());
      } else {
        raw.insert(raw.end(), screens[n].begin(), screens[n].end());
      }
    }
    return raw;
  };
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (std::size_t first = 0; first + perChunk <= screens.size(); first += perChunk) {
      std::size_t best = SIZE_MAX;
      for (const bool delta : {true, false}) {
        if ((form == 0 && !delta) || (form == 1 && delta)) continue;
        best = std::min(best, encodeChunk(rawChunk(first, delta), perChunk, level).size());
      }
      bytes += best;
    }
  }
  state.counters["MB_per_minute"] = static_cast<double>(bytes) / 1e6;
  state.counters["us_per_screen"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kScreensPerMinute / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Baseline_DataThreadCopy)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TapWhileRecording)->Iterations(10000)->Repetitions(5)->ReportAggregatesOnly(true);
// The second argument is the zstd level; the writer's own is WriterOptions' default.
BENCHMARK(BM_WriteScreen)
    ->ArgsProduct({{kTypicalInOrder, kTypicalShuffled, kRandom}, {1, 3, WriterOptions{}.compressionLevel}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteScreenToFile)->Arg(0)->Arg(1)->Iterations(1000)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ChunkForm)
    ->ArgsProduct({{kTypicalInOrder, kTypicalShuffled}, {0, 1, 2}, {1, 3, 6, 9}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureSizePerMinute)
    ->ArgsProduct({{kTypicalInOrder, kTypicalShuffled, kRandom}, {1, 3, WriterOptions{}.compressionLevel}})
    ->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
