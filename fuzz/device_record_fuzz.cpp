// The device records and the property report, fed any property bytes through the device
// source seam: up to four devices with paths and property values of any length and
// content (unterminated texts, lists without their closing zero, numbers of the wrong
// size, unknown property codes), or a list that cannot be obtained. Discovery builds its
// records from them, and every record, unit or not, is reported at every position,
// reportable or not.
//
// Input: one flag byte (bit 0: the list cannot be obtained; bits 1-2: device count - 1),
// then per device a path (a length byte, then the bytes), then properties until the
// input ends: device number, property code, a 16-bit length, the value's bytes.

#include <QStringList>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "link/device_source.h"
#include "link/usb_pnp_info.h"
#include "monitor/property_report.h"

namespace {

class FuzzedSource : public qx::DeviceSource {
 public:
  explicit FuzzedSource(qx::fuzz::FuzzInput& input) {
    const std::uint8_t flags = input.byte();
    listable_ = (flags & 1) == 0;
    const int count = ((flags >> 1) & 3) + 1;
    for (int i = 0; i < count; ++i) {
      const auto path = input.bytes(input.byte());
      devices_.push_back({static_cast<std::uint32_t>(i), std::string(path.begin(), path.end()), std::to_string(i)});
    }
    while (!input.empty()) {
      const std::size_t device = input.byte() % devices_.size();
      const std::uint32_t code = input.byte();
      const auto value = input.bytes(input.u16());
      values_[{devices_[device].key, code}].assign(value.begin(), value.end());
    }
  }

  std::optional<std::vector<Device>> listDevices() override {
    if (!listable_) return std::nullopt;
    return devices_;
  }

  // Keeps the seam's promise: a value that does not fit leaves the buffer untouched.
  bool readProperty(const Device& device, std::uint32_t code, std::span<std::uint8_t> buffer) override {
    const auto it = values_.find({device.key, code});
    if (it == values_.end() || it->second.size() > buffer.size()) return false;
    std::copy(it->second.begin(), it->second.end(), buffer.begin());
    return true;
  }

  const std::vector<Device>& devices() const { return devices_; }

 private:
  bool listable_ = true;
  std::vector<Device> devices_;
  std::map<std::pair<std::string, std::uint32_t>, std::vector<std::uint8_t>> values_;
};

void reportEveryPosition(const qx::DeviceList* records) {
  QStringList lines;
  const qx::monitor::LineSink sink = [&](const QString& line) { lines.append(line); };
  for (std::int32_t index = -1; index <= qx::monitor::kLastReportableIndex + 1; ++index)
    qx::monitor::ReportDeviceProperties(index, records, sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qx::fuzz::FuzzInput input({data, size});
  FuzzedSource source(input);

  std::unique_ptr<qx::DeviceList> units;
  qx::EnumerateDevices(units, source);
  reportEveryPosition(units.get());

  qx::DeviceList everyDevice;
  for (const auto& device : source.devices()) everyDevice.push_back(std::make_unique<qx::TUSBPnPInfo>(source, device));
  reportEveryPosition(&everyDevice);
  reportEveryPosition(nullptr);
  return 0;
}
