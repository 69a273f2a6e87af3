// Memory over a long run: 100,000 screens through the whole pipeline (the simulated unit
// unpaced, the data thread, its synchronous call into the main thread, the tile renderer
// drawing into an offscreen control). The resident set size is taken after a warm-up
// (the baseline: every buffer, tile and page the pipeline needs is in place by then),
// every 10,000 screens, and at the end. A flat pipeline ends where it started, give or
// take the allocator's rounding; a leak of one small object a screen shows as megabytes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "sim/sim_bus.h"
#include "sim/sim_driver.h"
#include "support/draw_pipeline.h"
#include "support/event_loop_main.h"
#include "support/resident_memory.h"

namespace {

constexpr std::int64_t kWarmUpScreens = 1'000;
constexpr std::int64_t kScreens = 100'000;
constexpr std::int64_t kReportEvery = 10'000;


void BM_ResidentMemoryOver100000Screens(benchmark::State& state) {
  qx::sim::SimBus bus;
  auto unit = bus.addUnit();
  unit->setFrameRate(0);
  qx::sim::SimulatedDriver driver(bus);
  qx::bench::DrawPipeline pipeline(driver);
  if (!pipeline.start(unit->devicePath())) {
    state.SkipWithError("could not open the simulated unit");
    return;
  }
  pipeline.drawUntil(kWarmUpScreens);
  const double start = qx::bench::ResidentKiB();
  double peak = start;
  std::fprintf(stderr, "RSS at the start (after %lld screens): %.0f KiB\n",
               static_cast<long long>(pipeline.drawings()), start);
  for (auto _ : state) {
    const std::int64_t first = pipeline.drawings();
    for (std::int64_t mark = kReportEvery; mark <= kScreens; mark += kReportEvery) {
      pipeline.drawUntil(first + mark);
      const double now = qx::bench::ResidentKiB();
      peak = std::max(peak, now);
      std::fprintf(stderr, "  after %6lld screens: %.0f KiB\n", static_cast<long long>(mark), now);
    }
  }
  const double end = qx::bench::ResidentKiB();
  std::fprintf(stderr, "RSS at the end: %.0f KiB (%+.0f KiB over %lld screens)\n", end, end - start,
               static_cast<long long>(kScreens));
  pipeline.stop();
  state.counters["rss_start_KiB"] = start;
  state.counters["rss_end_KiB"] = end;
  state.counters["rss_peak_KiB"] = peak;
  state.counters["growth_B_per_screen"] = (end - start) * 1024.0 / static_cast<double>(kScreens);
  state.SetItemsProcessed(kScreens);
}

// One pass of 100,000 screens: the measure is the memory, not the time.
BENCHMARK(BM_ResidentMemoryOver100000Screens)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qx::bench::RunWithEventLoop(argc, argv); }
