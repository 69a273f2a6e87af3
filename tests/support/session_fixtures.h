#pragma once
// A link session over a driver and a device source that a test owns and keeps: the
// session's platform borrows them, so the test can still reach its fakes while the
// session runs.

#include <memory>

#include "link/device_source.h"
#include "link/driver.h"
#include "session/link_session.h"

namespace qx::testing {

class BorrowedDriver : public Driver {
 public:
  explicit BorrowedDriver(Driver& driver) : driver_(driver) {}
  std::unique_ptr<DeviceHandle> open(const std::string& devicePath, Access access, OpenFailure* failure) override {
    return driver_.open(devicePath, access, failure);
  }

 private:
  Driver& driver_;
};

class BorrowedDeviceSource : public DeviceSource {
 public:
  explicit BorrowedDeviceSource(DeviceSource& source) : source_(source) {}
  std::optional<std::vector<Device>> listDevices() override { return source_.listDevices(); }
  bool readProperty(const Device& device, std::uint32_t code, std::span<std::uint8_t> buffer) override {
    return source_.readProperty(device, code, buffer);
  }

 private:
  DeviceSource& source_;
};

inline session::Platform BorrowingPlatform(Driver& driver, DeviceSource& source) {
  session::Platform platform;
  platform.driver = std::make_unique<BorrowedDriver>(driver);
  platform.source = std::make_unique<BorrowedDeviceSource>(source);
  return platform;
}

inline std::unique_ptr<session::LinkSession> MakeSession(Driver& driver, DeviceSource& source,
                                                         LinkTap* tap = nullptr) {
  return std::make_unique<session::LinkSession>(BorrowingPlatform(driver, source), tap);
}

}  // namespace qx::testing
