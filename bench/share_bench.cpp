// The live view's wire: what encoding one screen for a viewer costs and how many bytes a
// viewer receives a second, on the simulated unit's typical stream (a second of its
// A-scan at its frame rate, each screen against the one before) and on the worst case,
// noise that changes every pixel of every screen. Reading a streamed screen into a
// picture, which the server does once a screen for all its viewers, is the baseline.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "share/picture_codec.h"
#include "sim/screen_generator.h"
#include "sim/sim_unit.h"
#include "support/median_runner.h"

namespace {

using qx::share::Picture;

// One second of the simulated unit's screens.
constexpr int kTypicalFrames = static_cast<int>(qx::sim::SimUnit::kDefaultFrameRate);

Picture pictureOf(const qx::sim::IndexPicture& indices) {
  Picture picture;
  std::copy(indices.pixels.begin(), indices.pixels.end(), picture.begin());
  return picture;
}

std::vector<Picture> typicalPictures(int count) {
  std::vector<Picture> pictures;
  for (int frame = 0; frame < count; ++frame)
    pictures.push_back(pictureOf(qx::sim::composeTypicalScreen(static_cast<std::uint32_t>(frame))));
  return pictures;
}

std::vector<Picture> noisePictures(int count) {
  std::mt19937 random(17);
  std::vector<Picture> pictures(static_cast<std::size_t>(count));
  for (Picture& picture : pictures)
    for (std::uint8_t& pixel : picture) pixel = static_cast<std::uint8_t>(random() & 0x0F);
  return pictures;
}

// Each picture against the one before it, as a viewer that keeps up receives them.
void encodeStream(benchmark::State& state, const std::vector<Picture>& pictures) {
  std::size_t bytes = 0, messages = 0;
  std::uint32_t sequence = 0;
  for (auto _ : state) {
    for (std::size_t i = 1; i < pictures.size(); ++i) {
      const std::vector<std::uint8_t> message = qx::share::EncodePicture(++sequence, &pictures[i - 1], pictures[i]);
      bytes += message.size();
      ++messages;
      benchmark::DoNotOptimize(message.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(messages));
  const double perMessage = static_cast<double>(bytes) / static_cast<double>(messages);
  state.counters["bytes/screen"] = perMessage;
  state.counters["KB/s at 25/s"] = perMessage * qx::sim::SimUnit::kDefaultFrameRate / 1000.0;
}

void BM_EncodeTypicalChanges(benchmark::State& state) { encodeStream(state, typicalPictures(kTypicalFrames + 1)); }

void BM_EncodeNoiseChanges(benchmark::State& state) { encodeStream(state, noisePictures(8)); }

void encodeFull(benchmark::State& state, const Picture& picture) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> message = qx::share::EncodePicture(1, nullptr, picture);
    bytes = message.size();
    benchmark::DoNotOptimize(message.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes/screen"] = static_cast<double>(bytes);
}

void BM_EncodeTypicalFull(benchmark::State& state) { encodeFull(state, typicalPictures(1).front()); }

void BM_EncodeNoiseFull(benchmark::State& state) { encodeFull(state, noisePictures(1).front()); }

void BM_ReadScreen(benchmark::State& state) {
  const std::vector<std::uint8_t> transfer = qx::sim::encodeScreen(qx::sim::composeTypicalScreen(0));
  Picture picture{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(qx::share::ReadScreen(transfer, picture));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodeTypicalChanges(benchmark::State& state) {
  const std::vector<Picture> pictures = typicalPictures(kTypicalFrames + 1);
  std::vector<std::vector<std::uint8_t>> messages;
  for (std::size_t i = 1; i < pictures.size(); ++i)
    messages.push_back(qx::share::EncodePicture(static_cast<std::uint32_t>(i), &pictures[i - 1], pictures[i]));
  Picture picture = pictures.front();
  for (auto _ : state) {
    state.PauseTiming();
    picture = pictures.front();
    state.ResumeTiming();
    for (const auto& message : messages) benchmark::DoNotOptimize(qx::share::DecodePicture(message, picture));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
}

BENCHMARK(BM_ReadScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeTypicalChanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeNoiseChanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeTypicalFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeNoiseFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeTypicalChanges)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> medians;
  if (!qx::bench::RunWithMedians(argc, argv, 5, &medians)) return 1;
  const double typical = medians["BM_EncodeTypicalChanges"] / (kTypicalFrames);
  const double read = medians["BM_ReadScreen"];
  if (typical > 0 && read > 0)
    std::printf("\nencoding a typical screen for one viewer: %.1f us (reading it once: %.1f us)\n", typical, read);
  return 0;
}
