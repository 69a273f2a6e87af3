// The long run of an unattended recording: the simulated unit streams at 25 screens a
// second into a recording that goes on across unplugs (as --record does), with one fault
// every 25 s (a stall, bus errors, an unplug and replug, a halted endpoint, refused
// requests), for ten minutes (--benchmark_filter='Soak/600/'; 'Soak/60/' runs one). Not
// part of the test suite: it takes the whole run.
//
// What counts: the capture covers the whole run (its last screen within a few seconds of
// the end); its screens are within 2 % of the frame rate times the time screens were
// streaming (the run less the faults' gaps, taken from the capture: intervals between
// screens over 100 ms are gaps); the resident memory at the end is where it was after the
// first fault cycle.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "link/device_watcher.h"
#include "record/capture_reader.h"
#include "record/capture_recorder.h"
#include "record/capture_sink.h"
#include "session/link_session.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_source.h"
#include "sim/sim_device_watcher.h"
#include "sim/sim_driver.h"
#include "sim/sim_faults.h"
#include "support/event_loop_main.h"
#include "support/resident_memory.h"
#include "support/serve_events.h"

namespace {

using namespace qx;

constexpr double kFrameRate = 25.0;
constexpr int kFaultEverySeconds = 25;


void BM_RecordingSoak(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/soak-XXXXXX"));
  const std::string path = dir.filePath("soak.qxcap").toStdString();
  auto bus = std::make_shared<sim::SimBus>();
  bus->addUnit()->setFrameRate(kFrameRate);
  record::CaptureRecorder recorder;
  sim::SimulatedDriver driver(*bus);
  record::RecordingSummary summary;
  double rssAfterFirstCycle = 0, rssEnd = 0;
  for (auto _ : state) {
    session::Platform platform;
    struct Borrowed : Driver {
      explicit Borrowed(Driver& d) : d_(d) {}
      std::unique_ptr<DeviceHandle> open(const std::string& p, Access a, OpenFailure* f) override { return d_.open(p, a, f); }
      Driver& d_;
    };
    platform.driver = std::make_unique<Borrowed>(driver);
    platform.source = std::make_unique<sim::SimDeviceSource>(bus);
    platform.watcher = std::make_unique<sim::SimDeviceWatcher>(bus);
    session::LinkSession session(std::move(platform), &recorder);
    session.StartWatchingDevices();
    session.Link().WMDeviceChange(kDevNodesChanged);
    std::string error;
    if (!recorder.start(record::createFileSink(path, &error), {}, &error, record::AtUnplug::GoOn)) {
      state.SkipWithError(error.c_str());
      return;
    }
    sim::SimFaultInjector injector(bus);
    const sim::SimFault cycle[] = {sim::SimFault::Stall, sim::SimFault::BusErrors, sim::SimFault::Unplug,
                                   sim::SimFault::HaltEndpoint, sim::SimFault::RefuseRequests};
    for (int at = 0, n = 0; at < seconds; at += kFaultEverySeconds, ++n) {
      const int left = std::min(kFaultEverySeconds, seconds - at);
      qx::bench::ServeEventsFor(left * 1000 / 2);
      const sim::SimFault fault = cycle[n % 5];
      injector.Apply(fault);
      if (fault == sim::SimFault::Unplug || fault == sim::SimFault::RefuseRequests) {
        qx::bench::ServeEventsFor(3000);
        injector.Apply(fault == sim::SimFault::Unplug ? sim::SimFault::PlugIn : sim::SimFault::BackToNormal);
        qx::bench::ServeEventsFor(left * 1000 / 2 - 3000);
      } else {
        qx::bench::ServeEventsFor(left * 1000 - left * 1000 / 2);
      }
      if (n == 4) rssAfterFirstCycle = qx::bench::ResidentKiB();
      std::fprintf(stderr, "  %4d s: %s, RSS %.0f KiB, %llu screens queued\n", at + left,
                   sim::SimFaultName(fault).data(), qx::bench::ResidentKiB(),
                   static_cast<unsigned long long>(recorder.screensQueued()));
    }
    summary = recorder.stop();
    rssEnd = qx::bench::ResidentKiB();
  }
  record::CaptureError error;
  auto reader = record::CaptureReader::open(path, &error);
  if (!reader) {
    state.SkipWithError(error.text().c_str());
    return;
  }
  record::CaptureEvent event;
  std::uint64_t screens = 0, last = 0, streamingUs = 0, lastScreen = 0;
  bool first = true;
  while (reader->next(event)) {
    last = event.timeUs;
    if (event.kind != record::EventKind::Screen) continue;
    ++screens;
    const std::uint64_t gap = event.timeUs - lastScreen;
    if (!first && gap <= 100'000) streamingUs += gap;
    first = false;
    lastScreen = event.timeUs;
  }
  const double expected = kFrameRate * static_cast<double>(streamingUs) / 1e6;
  state.counters["run_s"] = seconds;
  state.counters["capture_span_s"] = static_cast<double>(last) / 1e6;
  state.counters["screens"] = static_cast<double>(screens);
  state.counters["expected_screens"] = expected;
  state.counters["screens_vs_expected_pct"] = 100.0 * (static_cast<double>(screens) - expected) / expected;
  state.counters["closed_properly"] = summary.closedProperly ? 1 : 0;
  state.counters["rss_after_first_cycle_KiB"] = rssAfterFirstCycle;
  state.counters["rss_end_KiB"] = rssEnd;
}

BENCHMARK(BM_RecordingSoak)->Arg(600)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qx::bench::RunWithEventLoop(argc, argv); }
