// How fast the data thread gets the picture back on the simulated unit (25 screens a
// second, SleepTime 500 ms as the link sets it), beside the wait for the next screen
// without a fault in the same run:
// - after one bus error: from the failed transfer to the next screen served;
// - after a stretch the reset mends: from the first failed transfer to the next screen;
// - passes a second while every transfer fails (the loop must not spin).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <thread>

#include "link/usb_thread.h"
#include "sim/sim_bus.h"
#include "sim/sim_driver.h"
#include "support/event_loop_main.h"

namespace {

using Clock = std::chrono::steady_clock;

// A streaming data thread on one simulated unit; the main thread serves its calls while
// the bench waits.
struct Stream {
  qx::sim::SimBus bus;
  std::shared_ptr<qx::sim::SimUnit> unit = bus.addUnit();
  qx::sim::SimulatedDriver driver{bus};
  qx::TUSB_Thread thread{driver, [](std::span<const std::uint8_t>) {}};

  Stream() {
    unit->setFrameRate(25);
    thread.CreateHandle(QString::fromStdString(unit->devicePath()));
    thread.SleepTime = 500;
    thread.Start();
    nextScreen();
  }
  ~Stream() {
    thread.Terminate();
    thread.WaitFor();
    thread.CancelAndCloseFile();
  }

  template <typename Condition>
  static void serveUntil(Condition condition) {
    const auto bound = Clock::now() + std::chrono::seconds(30);
    while (!condition() && Clock::now() < bound) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // Waits for the next screen served; the time it took.
  Clock::duration nextScreen() {
    const auto start = Clock::now();
    const std::uint64_t served = unit->screensServed();
    serveUntil([&] { return unit->screensServed() > served; });
    return Clock::now() - start;
  }
};

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_NextScreenWithoutFault(benchmark::State& state) {
  Stream s;
  for (auto _ : state) state.SetIterationTime(secondsOf(s.nextScreen()));
}

void BM_NextScreenAfterOneBusError(benchmark::State& state) {
  Stream s;
  for (auto _ : state) {
    s.nextScreen();
    // The request in flight fails at once: the clock starts at the failed transfer.
    s.unit->injectBusErrors(1);
    state.SetIterationTime(secondsOf(s.nextScreen()));
  }
}

void BM_NextScreenAfterAReset(benchmark::State& state) {
  Stream s;
  for (auto _ : state) {
    s.nextScreen();
    const std::uint64_t resets = s.unit->resets();
    const auto start = Clock::now();
    s.unit->injectBusErrors(1'000'000);
    Stream::serveUntil([&] { return s.unit->resets() > resets; });
    s.unit->injectBusErrors(0);  // what the reset mended
    s.nextScreen();
    state.SetIterationTime(secondsOf(Clock::now() - start));
  }
}

void BM_PassesWhileFailing(benchmark::State& state) {
  Stream s;
  double passesPerSecond = 0;
  for (auto _ : state) {
    s.unit->clearRequestLog();
    const auto start = Clock::now();
    s.unit->injectBusErrors(1'000'000);
    Stream::serveUntil([&] { return Clock::now() - start > std::chrono::seconds(2); });
    s.unit->injectBusErrors(0);
    const auto elapsed = Clock::now() - start;
    int failed = 0;
    for (const auto& r : s.unit->requestLog()) failed += r.outcome == qx::sim::RequestOutcome::BusError;
    passesPerSecond = failed / secondsOf(elapsed);
    state.SetIterationTime(secondsOf(elapsed));
    s.nextScreen();
  }
  state.counters["passes_per_s"] = passesPerSecond;
}

BENCHMARK(BM_NextScreenWithoutFault)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_NextScreenAfterOneBusError)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_NextScreenAfterAReset)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PassesWhileFailing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return qx::bench::RunWithEventLoop(argc, argv); }
