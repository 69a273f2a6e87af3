// What the simulated unit costs per screen: composing the instrument's picture, packing
// it, putting a packed screen's blocks in order (what a screen the instrument has not
// repainted costs), and a whole unpaced screen request through the driver seam. The
// baseline is a plain copy of one screen's bytes, measured in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "link/protocol.h"
#include "sim/instrument.h"
#include "sim/screen_generator.h"
#include "sim/sim_bus.h"
#include "sim/sim_driver.h"

namespace {

using namespace qx;

// The baseline: a plain copy of one screen's transfer bytes. ClobberMemory makes the copy count as
// used, since nothing ever reads `to`.
void BM_Baseline_CopyOneScreen(benchmark::State& state) {
  std::vector<std::uint8_t> from(screen::kTransferBytes, 0x5A), to(screen::kTransferBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

// A nonzero argument selects the shuffled block order and zero the in-order one, so the two
// registered Args time both. The seed rises each iteration, so no two shuffles repeat.
void BM_EncodeScreen(benchmark::State& state) {
  const auto order = state.range(0) ? sim::BlockOrder::Shuffled : sim::BlockOrder::InOrder;
  const sim::IndexPicture picture = sim::composeTypicalScreen(0);
  std::vector<std::uint8_t> transfer(screen::kTransferBytes);
  std::uint32_t seed = 0;
  for (auto _ : state) {
    sim::encodeScreen(picture, transfer, order, seed++);
    benchmark::DoNotOptimize(transfer.data());
  }
}

// The screen is packed once, outside the loop, so only putting its blocks in order is timed.
void BM_ArrangePackedScreen(benchmark::State& state) {
  const auto order = state.range(0) ? sim::BlockOrder::Shuffled : sim::BlockOrder::InOrder;
  const std::vector<std::uint8_t> packed = sim::encodeScreen(sim::composeTypicalScreen(0));
  std::vector<std::uint8_t> transfer(screen::kTransferBytes);
  std::uint32_t seed = 0;
  for (auto _ : state) {
    sim::arrangeBlocks(packed, transfer, order, seed++);
    benchmark::DoNotOptimize(transfer.data());
  }
}

// Every frame is composed for the same fixed time point, so timing does not move what is drawn.
void BM_ComposeInstrumentFrame(benchmark::State& state) {
  sim::Instrument instrument;
  sim::IndexPicture picture;
  const auto now = sim::Instrument::Clock::now();
  for (auto _ : state) {
    instrument.composeNextFrame(picture, now);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
}

// Frame rate 0 leaves the request unpaced, so the time measured is the driver's and the unit's own
// work, not a wait for the next frame.
void BM_UnpacedScreenRequest(benchmark::State& state) {
  sim::SimBus bus;
  sim::SimulatedDriver driver(bus);
  auto unit = bus.addUnit();
  unit->setFrameRate(0);
  auto handle = driver.open(unit->devicePath(), Access::Read);
  std::vector<std::uint8_t> record(wire::kBulkInRecordSize);
  Completion done;
  for (auto _ : state) {
    // The header is rebuilt and the completion cleared before each submit, so the wait sees this
    // request's answer and not the last one's. If there is no answer within 5 s, the run is
    // skipped.
    wire::rebuildBulkInHeader(std::span<std::uint8_t, wire::kBulkInRecordSize>(record.data(), record.size()));
    done.clear();
    if (!handle->submit(wire::kIoctlSendNonEp0Transfer, record, done) || !done.event.wait(std::chrono::seconds(5))) {
      state.SkipWithError("the unit did not answer");
      break;
    }
  }
  // Each answered request counts as one screen's transfer bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(screen::kTransferBytes));
}

// Each benchmark runs 5 repetitions and reports only their aggregates.
BENCHMARK(BM_Baseline_CopyOneScreen)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EncodeScreen)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ArrangePackedScreen)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ComposeInstrumentFrame)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UnpacedScreenRequest)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
