// What discovery costs the main thread at every device change, on a machine with many USB
// devices of which one is the unit: the udev scan alone (the baseline, which nothing can
// avoid), the discovery the connect sequence runs, and a whole record built for every
// device (what the connect sequence would pay if it did not pick out the units first,
// even with the owner and group names cached).
//
// The devices are described to udev by a umockdev testbed, so run it under the wrapper:
//   umockdev-wrapper build/bench/discovery_bench
// The node owner and group lookups go through a stand-in for the C library's that waits
// as a directory service on the network would (argument 2, in microseconds) and counts the
// lookups (the "lookups" counter: per discovery, after the first).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <umockdev.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "usb/udev_device_source.h"
#include "link/usb_pnp_info.h"

namespace {

std::atomic<int> gLookups{0};
std::atomic<int> gDirectoryLatencyUs{0};

void askTheDirectory() {
  ++gLookups;
  if (const int us = gDirectoryLatencyUs.load(); us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

}  // namespace

extern "C" int getpwuid_r(uid_t uid, passwd* entry, char* buffer, size_t size, passwd** found) {
  using Real = int (*)(uid_t, passwd*, char*, size_t, passwd**);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getpwuid_r"));
  askTheDirectory();
  return real(uid, entry, buffer, size, found);
}

extern "C" int getgrgid_r(gid_t gid, group* entry, char* buffer, size_t size, group** found) {
  using Real = int (*)(gid_t, group*, char*, size_t, group**);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getgrgid_r"));
  askTheDirectory();
  return real(gid, entry, buffer, size, found);
}

namespace {

constexpr int kMostForeignDevices = 48;

std::string deviceText(int number, const char* vendor, const char* product) {
  char node[32];
  std::snprintf(node, sizeof node, "bus/usb/001/%03d", number);
  const std::string n = std::to_string(number);
  return "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + n + "\n" +
         "N: " + node + "\n" +
         "E: DEVNAME=/dev/" + node + "\n" +
         "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: ID_PATH=pci-0000:00:14.0-usb-0:" + n + "\n" +
         "A: idVendor=" + vendor + "\nA: idProduct=" + product + "\nA: bcdDevice=0100\n" +
         "A: busnum=1\nA: devnum=" + n + "\nA: dev=189:" + std::to_string(number - 1) + "\n" +
         "A: speed=480\nA: bConfigurationValue=1\nA: product=Device " + n + "\nA: manufacturer=Maker\n" +
         "A: serial=" + n + "\nA: removable=removable\nA: authorized=1\nA: bDeviceClass=00\n" +
         "A: bDeviceSubClass=00\nA: bDeviceProtocol=00\nA: devpath=" + n + "\n\n";
}

// One unit (device 1) and `foreign` other devices, described once for the whole run; the
// benchmarks that want fewer foreign devices ask udev for the first ones only.
class Machine {
 public:
  Machine() : bed_(umockdev_testbed_new()) {
    std::string all = deviceText(1, "bbbb", "4470");
    for (int i = 0; i < kMostForeignDevices; ++i) all += deviceText(2 + i, "f00d", "0001");
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed_, all.c_str(), &error)) {
      std::fprintf(stderr, "could not describe the devices: %s\n", error ? error->message : "?");
      std::exit(1);
    }
  }
  ~Machine() { g_object_unref(bed_); }

 private:
  UMockdevTestbed* bed_;
};

// The udev source limited to the unit and the first `foreign` other devices.
class FirstDevices : public qx::DeviceSource {
 public:
  explicit FirstDevices(int foreign) : count_(static_cast<std::size_t>(foreign) + 1) {}
  std::optional<std::vector<Device>> listDevices() override {
    auto devices = udev_.listDevices();
    if (devices && devices->size() > count_) devices->resize(count_);
    return devices;
  }
  bool readProperty(const Device& device, std::uint32_t code, std::span<std::uint8_t> buffer) override {
    return udev_.readProperty(device, code, buffer);
  }

 private:
  qx::UdevDeviceSource udev_;
  std::size_t count_;
};

void setUp(benchmark::State& state) { gDirectoryLatencyUs = static_cast<int>(state.range(1)); }

void countLookups(benchmark::State& state, int before) {
  state.counters["lookups"] =
      benchmark::Counter(static_cast<double>(gLookups - before), benchmark::Counter::kAvgIterations);
}

void BM_Baseline_UdevScan(benchmark::State& state) {
  setUp(state);
  FirstDevices source(static_cast<int>(state.range(0)));
  const int before = gLookups;
  for (auto _ : state) benchmark::DoNotOptimize(source.listDevices());
  countLookups(state, before);
}

void BM_EnumerateDevices(benchmark::State& state) {
  setUp(state);
  FirstDevices source(static_cast<int>(state.range(0)));
  std::unique_ptr<qx::DeviceList> list;
  qx::EnumerateDevices(list, source);  // the first discovery of a run may look names up
  const int before = gLookups;
  for (auto _ : state) {
    qx::EnumerateDevices(list, source);
    if (list->size() != 1) state.SkipWithError("the unit was not found");
  }
  countLookups(state, before);
}

void BM_WholeRecordForEveryDevice(benchmark::State& state) {
  setUp(state);
  FirstDevices source(static_cast<int>(state.range(0)));
  const int before = gLookups;
  for (auto _ : state) {
    const auto devices = source.listDevices();
    for (const auto& device : *devices) benchmark::DoNotOptimize(qx::TUSBPnPInfo(source, device).IsQXC2207());
  }
  countLookups(state, before);
}

// Foreign devices, then the directory's answer time in microseconds.
void Machines(benchmark::internal::Benchmark* b) {
  b->Args({8, 0})->Args({kMostForeignDevices, 0})->Args({kMostForeignDevices, 2000});
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Baseline_UdevScan)->Apply(Machines);
BENCHMARK(BM_EnumerateDevices)->Apply(Machines);
BENCHMARK(BM_WholeRecordForEveryDevice)->Apply(Machines);

}  // namespace

int main(int argc, char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (!preload || !std::strstr(preload, "umockdev")) {
    std::fprintf(stderr, "run under umockdev-wrapper: the devices are described to udev by a testbed\n");
    return 77;
  }
  benchmark::Initialize(&argc, argv);
  const Machine machine;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
