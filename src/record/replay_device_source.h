#pragma once
// The device source of a replay: one device, the unit the capture was recorded from, with
// the properties its header kept. A capture recorded without a unit (or by a program that
// kept none) still lists a device, named after the file, so that the link connects to it.
// Also the replay's device watcher, which never reports a change: nothing is plugged in
// or out of a file.

#include <map>
#include <string>
#include <vector>

#include "link/device_source.h"
#include "link/device_watcher.h"
#include "record/capture_reader.h"

namespace qx::record {

class ReplayDeviceSource : public DeviceSource {
 public:
  // `devicePath` is what the replay driver opens; `fallbackName` names a unit the header
  // does not name.
  ReplayDeviceSource(const CaptureHeader& header, std::string devicePath, const std::string& fallbackName);

  std::optional<std::vector<Device>> listDevices() override;
  bool readProperty(const Device& device, std::uint32_t code, std::span<std::uint8_t> buffer) override;

 private:
  std::string devicePath_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> properties_;
};

class ReplayDeviceWatcher : public DeviceWatcher {
 public:
  bool start(Listener) override { return true; }
};

}  // namespace qx::record
