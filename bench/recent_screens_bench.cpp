// What the ring of recent screens costs the main thread, which feeds it every screen:
// per screen at 25 a second (as a share of one core, against the data thread's own copy
// of a screen as the baseline in the same run), the memory it holds once full (its own
// count and the process's resident growth), and the making of one mark's clip.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "journal/recent_screens.h"
#include "sim/screen_generator.h"
#include "support/resident_memory.h"
#include "view/screen_format.h"

namespace {

using namespace qx;

constexpr double kScreensPerSecond = 25.0;
constexpr std::int64_t kFrameUs = 40000;

// The simulated unit's stream: a live A-scan, its blocks in a new order each screen.
std::vector<std::vector<std::uint8_t>> simulatedStream(int count) {
  std::vector<std::vector<std::uint8_t>> screens;
  for (int n = 0; n < count; ++n)
    screens.push_back(sim::encodeScreen(sim::composeTypicalScreen(static_cast<std::uint32_t>(n)),
                                        sim::BlockOrder::Shuffled, static_cast<std::uint32_t>(n)));
  return screens;
}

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

// One screen into the ring, the chunk's packing included (once every 25 screens), with the
// ring full so that old chunks go as new ones come; at the compression level of the
// argument (the ring's 3 against the capture writer's 6).
void BM_RingAddScreen(benchmark::State& state) {
  const auto screens = simulatedStream(250);
  const double residentBefore = bench::ResidentKiB();
  journal::RecentScreens::Options options;
  options.writer.compressionLevel = static_cast<int>(state.range(0));
  journal::RecentScreens ring(options);
  std::int64_t n = 0;
  for (; n < 20 * 25; ++n) ring.add(screens[std::size_t(n) % screens.size()], n * kFrameUs);
  for (auto _ : state) {
    ring.add(screens[std::size_t(n) % screens.size()], n * kFrameUs);
    ++n;
  }
  shareOfACore(state);
  state.counters["held_KiB"] = static_cast<double>(ring.bytesHeld()) / 1024.0;
  state.counters["resident_growth_KiB"] = bench::ResidentKiB() - residentBefore;
  state.counters["screens_held"] = static_cast<double>(ring.screensHeld());
  state.counters["raw_KiB_of_those_screens"] =
      static_cast<double>(ring.screensHeld()) * static_cast<double>(screen::kTransferBytes) / 1024.0;
}

// One mark's clip from a full ring: 15 s of screens read back and packed as a capture.
void BM_MakeClip(benchmark::State& state) {
  const auto screens = simulatedStream(250);
  journal::RecentScreens ring;
  std::int64_t n = 0;
  for (; n < 16 * 25; ++n) ring.add(screens[std::size_t(n) % screens.size()], n * kFrameUs);
  const std::int64_t markUs = (n - 5 * 25 - 1) * kFrameUs;
  std::size_t clipBytes = 0;
  for (auto _ : state) {
    std::string error;
    const QByteArray clip = ring.clipAround(markUs, {}, &error);
    if (clip.isEmpty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    clipBytes = static_cast<std::size_t>(clip.size());
  }
  state.counters["clip_KiB"] = static_cast<double>(clipBytes) / 1024.0;
}

}  // namespace

BENCHMARK(BM_Baseline_DataThreadCopy)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RingAddScreen)->Arg(3)->Arg(6)->Iterations(2500)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MakeClip)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
