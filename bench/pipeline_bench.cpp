// Screens a second through the whole pipeline (a unit unpaced, the data thread,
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

#include "sim/screen_generator.h"
#include "sim/sim_bus.h"
#include "sim/sim_driver.h"
#include "support/draw_pipeline.h"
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

// A unit that has the next screen ready when asked, as a real unit's transfer lands by
// DMA while the host does other work: it copies a pre-encoded screen inside submit().
// Beside the simulated unit, which ends every request from its own thread, it shows
// what the link itself costs.
class ReplayDriver : public qx::Driver {
 public:
  explicit ReplayDriver(const std::vector<std::vector<std::uint8_t>>& screens) : screens_(screens) {}
  std::unique_ptr<qx::DeviceHandle> open(const std::string&, qx::Access, qx::OpenFailure*) override {
    return std::make_unique<Handle>(screens_);
  }

 private:
  class Handle : public qx::DeviceHandle {
   public:
    explicit Handle(const std::vector<std::vector<std::uint8_t>>& screens) : screens_(screens) {}
    bool submit(std::uint32_t code, std::span<std::uint8_t> record, qx::Completion& done) override {
      std::uint32_t bytes = 0;
      if (code == qx::wire::kIoctlSendNonEp0Transfer && record.size() == qx::wire::kBulkInRecordSize) {
        const auto& screen = screens_[next_++ % screens_.size()];
        std::copy(screen.begin(), screen.end(), record.begin() + qx::wire::kHeaderSize);
        bytes = static_cast<std::uint32_t>(screen.size());
      }
      done.finish(qx::TransferEnd::Ok, bytes);
      return true;
    }
    bool cancel() override { return true; }
    qx::Recovery clearHalt(std::uint8_t) override { return qx::Recovery::Done; }
    qx::Recovery reset() override { return qx::Recovery::Done; }

   private:
    const std::vector<std::vector<std::uint8_t>>& screens_;
    std::size_t next_ = 0;
  };
  const std::vector<std::vector<std::uint8_t>>& screens_;
};

// Runs the data thread on `driver`'s unit at `path` and draws every screen it hands
// to the main thread; one iteration is kScreensPerIteration drawings.
void runPipeline(benchmark::State& state, qx::Driver& driver, const std::string& path) {
  qx::bench::DrawPipeline pipeline(driver);
  if (!pipeline.start(path, qx::bench::DrawPipeline::Priority::BelowNormal)) {
    state.SkipWithError("could not open the unit");
    return;
  }
  // Warm up: the first drawing sees the zero buffer.
  pipeline.drawUntil(10);

  const std::int64_t first = pipeline.drawings();
  for (auto _ : state) pipeline.drawUntil(pipeline.drawings() + kScreensPerIteration);
  const std::int64_t drawn = pipeline.drawings() - first;
  pipeline.stop();
  state.SetItemsProcessed(drawn);
  state.counters["bytes/screen"] = benchmark::Counter(static_cast<double>(pipeline.bytesReceived()) /
                                                      static_cast<double>(pipeline.drawings()));
}

void BM_Pipeline(benchmark::State& state) {
  qx::sim::SimBus bus;
  auto unit = bus.addUnit();
  unit->setFrameRate(0);  // the unit serves each screen request at once
  qx::sim::SimulatedDriver driver(bus);
  runPipeline(state, driver, unit->devicePath());
}

void BM_PipelineReplayUnit(benchmark::State& state) {
  const auto screens = typicalScreens();
  ReplayDriver driver(screens);
  runPipeline(state, driver, "replay");
}

BENCHMARK(BM_DrawVideoDataAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SimulatedUnitAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Pipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PipelineReplayUnit)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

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
  const double replay = reporter.medians["BM_PipelineReplayUnit"];
  if (alone > 0 && pipeline > 0 && replay > 0) {
    std::printf("\nscreens a second (medians): drawing alone %.0f, simulated unit alone %.0f\n"
                "  pipeline on the simulated unit %.0f (drawing alone / pipeline = %.2f)\n"
                "  pipeline on a unit with screens ready %.0f (drawing alone / pipeline = %.2f)\n",
                alone, unitAlone, pipeline, alone / pipeline, replay, alone / replay);
  }
  benchmark::Shutdown();
  return 0;
}
