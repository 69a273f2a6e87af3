// Drawing one streamed screen through the tile renderer, against a straight per-byte
// decode through a table of pixel pairs into the same 320 x 234 buffer, measured in
// the same run. Prints the median time per screen and the ratio to the baseline.
//
//   draw_video_data_bench [benchmark flags]
// Without --benchmark_repetitions it runs 15 repetitions and reports aggregates only.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/median_runner.h"
#include "sim/screen_generator.h"
#include "view/draw_control.h"
#include "view/palette.h"
#include "view/screen_format.h"
#include "view/surface.h"
#include "view/tile_renderer.h"

namespace {

using qx::view::Surface;
using Screen = std::vector<std::uint8_t>;

// Presentation is the widget's cost, not the renderer's: this control only counts it.
class CountingControl : public qx::view::DrawControl {
 public:
  bool CanDraw() const override { return true; }
  void Flip() override { ++flips; }
  Surface& BackBuffer() override { return backBuffer; }

  Surface backBuffer{qx::screen::kWidth, qx::screen::kHeight};
  long flips = 0;
};

const Screen& typicalScreen() {
  static const Screen screen = qx::sim::encodeScreen(qx::sim::composeTypicalScreen(0));
  return screen;
}

// Random pixel bytes almost never repeat, so nearly every byte is a copy of its own.
const Screen& worstScreen() {
  static const Screen screen = [] {
    Screen bytes(qx::screen::kTransferBytes);
    std::mt19937 random(4470);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    for (int n = 0; n < qx::screen::kBlockCount; ++n) {
      bytes[qx::screen::kBlockSize * n + qx::screen::kIndexHighByte] = static_cast<std::uint8_t>(n >> 8);
      bytes[qx::screen::kBlockSize * n + qx::screen::kIndexLowByte] = static_cast<std::uint8_t>(n);
    }
    bytes[0] = 0;
    return bytes;
  }();
  return screen;
}

void drawThroughTiles(benchmark::State& state, const Screen& screen) {
  CountingControl control;
  qx::view::TileRenderer renderer;
  renderer.DXDrawInitialize(control);
  for (auto _ : state) {
    renderer.DrawVideoData(screen, control);
    benchmark::DoNotOptimize(control.backBuffer.ScanLine(0));
    benchmark::ClobberMemory();
  }
  if (control.flips != static_cast<long>(state.iterations())) state.SkipWithError("screen did not present once");
}

// The simplest correct decoder: every byte becomes its two pixels through a table.
void decodePerByte(benchmark::State& state, const Screen& screen) {
  std::array<std::uint64_t, 256> pairs{};
  for (int v = 0; v < 256; ++v) {
    const std::uint64_t left = Surface::ColorMatch(qx::view::ScreenPalette[v >> 4]);
    const std::uint64_t right = Surface::ColorMatch(qx::view::ScreenPalette[v & 0x0f]);
    pairs[v] = left | (right << 32);  // little-endian: the left pixel first in memory
  }
  Surface picture(qx::screen::kWidth, qx::screen::kHeight);
  std::uint32_t* pixels = picture.ScanLine(0);
  for (auto _ : state) {
    for (int n = 0; n < qx::screen::kBlockCount; ++n) {
      const std::uint8_t* block = screen.data() + qx::screen::kBlockSize * n;
      const int index = block[qx::screen::kIndexHighByte] << 8 | block[qx::screen::kIndexLowByte];
      if (index >= qx::screen::kBlockCount) continue;
      std::uint32_t* to = pixels + qx::screen::kBlockPixels * index;
      for (int b = 0; b < 60; ++b) std::memcpy(to + 2 * b, &pairs[block[qx::screen::kFirstSegmentByte + b]], 8);
    }
    benchmark::DoNotOptimize(pixels);
    benchmark::ClobberMemory();
  }
}

void BM_Tiles_Typical(benchmark::State& state) { drawThroughTiles(state, typicalScreen()); }
void BM_Tiles_Worst(benchmark::State& state) { drawThroughTiles(state, worstScreen()); }
void BM_Baseline_Typical(benchmark::State& state) { decodePerByte(state, typicalScreen()); }
void BM_Baseline_Worst(benchmark::State& state) { decodePerByte(state, worstScreen()); }

BENCHMARK(BM_Baseline_Typical)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Tiles_Typical)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Baseline_Worst)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Tiles_Worst)->Unit(benchmark::kNanosecond);


void printSummary(const std::map<std::string, double>& medians) {
  std::printf("\nMedian ns per screen, and ratio to the per-byte decode of the same screen:\n");
  for (const char* kind : {"Typical", "Worst"}) {
    const auto tiles = medians.find(std::string("BM_Tiles_") + kind);
    const auto baseline = medians.find(std::string("BM_Baseline_") + kind);
    if (tiles == medians.end() || baseline == medians.end()) continue;
    std::printf("  %-8s tiles %10.0f ns   baseline %10.0f ns   ratio %.2f\n", kind, tiles->second,
                baseline->second, tiles->second / baseline->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> medians;
  if (!qx::bench::RunWithMedians(argc, argv, 15, &medians)) return 1;
  printSummary(medians);
  return 0;
}
