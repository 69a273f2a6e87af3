// What the frozen-picture check adds to each streamed screen: the main window's drawing
// of a screen alone (the baseline) against the same drawing followed by the mark's
// reading of the link, as the frame sink does it, in the same run. Also counts the heap
// allocations per screen of each, which must stay 0 for the check.
//
//   frozen_mark_bench [benchmark flags]
// Without --benchmark_repetitions it runs 15 repetitions and reports aggregates only.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "support/median_runner.h"
#include "panel/frozen_picture_mark.h"
#include "panel/main_form.h"
#include "session/stale_picture.h"
#include "sim/screen_generator.h"
#include "drawing/dx_draw.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::vector<std::uint8_t>& typicalScreen() {
  static const std::vector<std::uint8_t> screen = qx::sim::encodeScreen(qx::sim::composeTypicalScreen(0));
  return screen;
}

TMainForm* form = nullptr;

void BM_Baseline_DrawOnly(benchmark::State& state) {
  const auto& screen = typicalScreen();
  const long before = allocations.load();
  for (auto _ : state) form->DrawVideoData(screen);
  state.counters["allocs_per_screen"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Baseline_DrawOnly);

void BM_DrawAndReadMark(benchmark::State& state) {
  const auto& screen = typicalScreen();
  qx::LinkPulse pulse{true, 0};
  qx::session::StalePicture stale([&pulse] { return pulse; });
  qx::app::FrozenPictureMark mark(form->DrawingControl(), stale);
  stale.Poll();
  const long before = allocations.load();
  for (auto _ : state) {
    form->DrawVideoData(screen);
    ++pulse.screensReceived;  // a live link: a new screen each time
    stale.Poll();
  }
  state.counters["allocs_per_screen"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DrawAndReadMark);


}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TMainForm window;
  window.show();
  QCoreApplication::processEvents();
  form = &window;

  std::map<std::string, double> medians;
  if (!qx::bench::RunWithMedians(argc, argv, 15, &medians)) return 1;
  const auto mark = medians.find("BM_DrawAndReadMark");
  const auto baseline = medians.find("BM_Baseline_DrawOnly");
  if (mark != medians.end() && baseline != medians.end())
    std::printf("draw + mark %10.0f ns   draw only %10.0f ns   ratio %.3f\n", mark->second, baseline->second,
                mark->second / baseline->second);
  return 0;
}
