// Screens a second through the whole pipeline (simulated unit unpaced, the data thread,
// its synchronous call into the main thread, the tile renderer drawing into an
// offscreen control), beside the renderer's DrawVideoData alone on the same screens in
// the same run. The summary prints the medians and their ratio: the pipeline should
// stay within 2x of drawing alone. Both are measured in wall time: the pipeline spans
// three threads, and a loaded machine then slows both alike.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "link/usb_thread.h"
#include "sim/screen_generator.h"
#include "sim/sim_bus.h"
#include "sim/sim_driver.h"
#include "view/offscreen_draw_control.h"
#include "view/tile_renderer.h"

namespace {

constexpr int kScreensPerIteration = 200;

std::vector<std::vector<std::uint8_t>> typicalScreens() {
  std::vector<std::vector<std::uint8_t>> screens;
  for (std::uint32_t frame = 0; frame < 8; ++frame)
    screens.push_back(qx::sim::encodeScreen(qx::sim::composeTypicalScreen(frame)));
  return screens;
}

void BM_DrawVideoDataAlone(benchmark::State& state) {
  const auto screens = typicalScreens();
  qx::view::OffscreenDrawControl control;
  qx::view::TileRenderer renderer;
  renderer.DXDrawInitialize(control);
  std::size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < kScreensPerIteration; ++i) {
      renderer.DrawVideoData(screens[next], control);
      next = (next + 1) % screens.size();
    }
  }
  renderer.DXDrawFinalize();
  state.SetItemsProcessed(state.iterations() * kScreensPerIteration);
}

// The simulated unit alone, requests issued back to back from one thread: the ceiling
// the unit itself puts on the pipeline.
void BM_SimulatedUnitAlone(benchmark::State& state) {
  qx::sim::SimBus bus;
  auto unit = bus.addUnit();
  unit->setFrameRate(0);
  qx::sim::SimulatedDriver driver(bus);
  auto handle = driver.open(unit->devicePath(), qx::Access::Read);
  if (!handle) {
    state.SkipWithError("could not open the simulated unit");
    return;
  }
  std::array<std::uint8_t, qx::wire::kBulkInRecordSize> record{};
  qx::Completion done;
  for (auto _ : state) {
    for (int i = 0; i < kScreensPerIteration; ++i) {
      qx::wire::rebuildBulkInHeader(record);
      done.clear();
      if (handle->submit(qx::wire::kIoctlSendNonEp0Transfer, record, done)) done.event.wait(std::chrono::seconds(1));
    }
  }
  handle->cancel();
  state.SetItemsProcessed(state.iterations() * kScreensPerIteration);
}

void BM_Pipeline(benchmark::State& state) {
  qx::sim::SimBus bus;
  auto unit = bus.addUnit();
  unit->setFrameRate(0);  // the unit serves each screen request at once
  qx::sim::SimulatedDriver driver(bus);
  qx::view::OffscreenDrawControl control;
  qx::view::TileRenderer renderer;
  renderer.DXDrawInitialize(control);
  std::int64_t drawings = 0;
  qx::TUSB_Thread thread(driver, [&](std::span<const std::uint8_t> in) {
    ++drawings;
    renderer.DrawVideoData(in, control);
  });
  if (!thread.CreateHandle(QString::fromStdString(unit->devicePath()))) {
    state.SkipWithError("could not open the simulated unit");
    return;
  }
  thread.SleepTime = 500;
  thread.SetPriorityBelowNormal();
  thread.Start();
  // Warm up: the first drawing sees the zero buffer.
  while (drawings < 10) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

  const std::int64_t first = drawings;
  for (auto _ : state) {
    const std::int64_t target = drawings + kScreensPerIteration;
    while (drawings < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  const std::int64_t drawn = drawings - first;
  thread.Terminate();
  thread.WaitFor();
  thread.CancelAndCloseFile();
  renderer.DXDrawFinalize();
  state.SetItemsProcessed(drawn);
  state.counters["bytes/screen"] =
      benchmark::Counter(static_cast<double>(thread.SummCount.load()) / static_cast<double>(drawings));
}

BENCHMARK(BM_DrawVideoDataAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SimulatedUnitAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Pipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the medians of screens a second for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) medians[run.run_name.function_name] = it->second.value;
    }
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double alone = reporter.medians["BM_DrawVideoDataAlone"];
  const double unitAlone = reporter.medians["BM_SimulatedUnitAlone"];
  const double pipeline = reporter.medians["BM_Pipeline"];
  if (alone > 0 && pipeline > 0) {
    std::printf("\nscreens a second (medians): drawing alone %.0f, simulated unit alone %.0f, pipeline %.0f; "
                "drawing alone / pipeline = %.2f\n",
                alone, unitAlone, pipeline, alone / pipeline);
  }
  benchmark::Shutdown();
  return 0;
}
