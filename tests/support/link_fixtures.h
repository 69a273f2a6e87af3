#pragma once

#include "support/wait_until.h"
// Fixtures of the link tests: a recorder of what the link publishes, in order,
// and a small in-process unit behind the driver seam whose faults the test drives
// (serve, stall, refuse, unplug, refused permission). It checks one rule of the seam
// that matters most to the data thread: no request on a handle while the previous
// one is still in flight.

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/device_source.h"
#include "link/driver.h"
#include "link/usb_link.h"
#include "monitor/link_status_texts.h"
#include "link/protocol.h"

namespace qx::test {

// Everything the link publishes, in the order it does: "N:" numbered lines, "P:" plain
// lines, "S<panel>:" status texts (the connection's, as the main window's status bar
// shows it), "T:on"/"T:off" throughput measure switches.
class RecordingLinkView {
 public:
  void Watch(UsbLink& link) {
    QObject::connect(&link, &UsbLink::MessLine, [this](const QString& line) { events.append(QStringLiteral("N:") + line); });
    QObject::connect(&link, &UsbLink::PlainLine, [this](const QString& line) { events.append(QStringLiteral("P:") + line); });
    QObject::connect(&link, &UsbLink::ConnectionChanged, [this](LinkConnection connection, const QString& unit) {
      SetStatusText(kStatusConnection, monitor::ConnectionText(connection, unit));
    });
    QObject::connect(&link, &UsbLink::UnitsListed, [this](const QStringList& names) {
      units = names;
      selected = -1;
    });
    QObject::connect(&link, &UsbLink::UnitSelected, [this](int index) { selected = index; });
    QObject::connect(&link, &UsbLink::ThroughputMeasuring, [this](bool on) {
      timerEnabled = on;
      events.append(on ? QStringLiteral("T:on") : QStringLiteral("T:off"));
    });
  }
  void SetStatusText(int panel, const QString& text) {
    events.append(QStringLiteral("S%1:").arg(panel) + text);
    status[panel] = text;
  }

  QStringList take() {
    QStringList out = events;
    events.clear();
    return out;
  }

  QStringList events;
  QString status[3];
  QStringList units;
  int selected = -1;
  bool timerEnabled = false;
};

// The unit behind the fake driver. Screens served carry their number in every data byte
// (1, 2, ...), so a drawing shows which transfer it got.
struct FakeUnit {
  enum class Behaviour { Serve, Stall, Refuse };

  std::string path = "/dev/bus/usb/001/004";
  std::atomic<Behaviour> behaviour{Behaviour::Serve};
  std::atomic<bool> unplugged{false};
  std::atomic<bool> permissionDenied{false};
  std::atomic<bool> stallCommands{false};  // control and OUT requests never end by themselves
  std::atomic<int> screensServed{0};
  std::atomic<int> bulkInSubmits{0};
  std::atomic<int> refused{0};
  std::atomic<int> overlappingSubmits{0};  // a fault: a record reused while in flight
  std::atomic<int> openHandles{0};

  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> sent;  // every other request

  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> takeSent() {
    std::lock_guard lock(mutex);
    return std::exchange(sent, {});
  }
};

class FakeHandle : public DeviceHandle {
 public:
  explicit FakeHandle(FakeUnit& unit) : unit_(unit) { ++unit_.openHandles; }
  ~FakeHandle() override {
    cancel();
    --unit_.openHandles;
  }

  bool submit(std::uint32_t code, std::span<std::uint8_t> record, Completion& done) override {
    if (unit_.unplugged || unit_.behaviour == FakeUnit::Behaviour::Refuse) {
      ++unit_.refused;
      return false;
    }
    const bool bulkIn = code == wire::kIoctlSendNonEp0Transfer && record.size() > wire::kOffEndpoint &&
                        record[wire::kOffEndpoint] == wire::kBulkInEndpoint;
    if (!bulkIn) {
      {
        std::lock_guard lock(unit_.mutex);
        unit_.sent.emplace_back(code, std::vector<std::uint8_t>(record.begin(), record.end()));
      }
      if (unit_.stallCommands && code != wire::kIoctlSetTransferSize) {
        std::lock_guard lock(mutex_);
        pending_ = &done;
        return true;
      }
      const bool packet = code == wire::kIoctlSendNonEp0Transfer;
      end(done, true, packet ? le::get32(record, wire::kOffBufferLength) : 0);
      return true;
    }
    ++unit_.bulkInSubmits;
    std::lock_guard lock(mutex_);
    if (pending_ != nullptr) ++unit_.overlappingSubmits;
    if (unit_.behaviour == FakeUnit::Behaviour::Stall) {
      pending_ = &done;
      return true;
    }
    const auto screen = static_cast<std::uint8_t>(++unit_.screensServed);
    std::fill(record.begin() + wire::kHeaderSize, record.end(), screen);
    end(done, true, static_cast<std::uint32_t>(record.size() - wire::kHeaderSize));
    return true;
  }

  bool cancel() override {
    std::lock_guard lock(mutex_);
    if (pending_ != nullptr) end(*std::exchange(pending_, nullptr), false, 0);
    return true;
  }

  Recovery clearHalt(std::uint8_t) override { return unit_.unplugged ? Recovery::Gone : Recovery::Done; }
  Recovery reset() override {
    cancel();
    return unit_.unplugged ? Recovery::Gone : Recovery::Done;
  }

 private:
  static void end(Completion& done, bool ok, std::uint32_t bytes) {
    done.finish(ok ? TransferEnd::Ok : TransferEnd::Cancelled, bytes);
  }

  FakeUnit& unit_;
  std::mutex mutex_;
  Completion* pending_ = nullptr;
};

class FakeDriver : public Driver {
 public:
  explicit FakeDriver(FakeUnit& unit) : unit_(unit) {}

  std::unique_ptr<DeviceHandle> open(const std::string& devicePath, Access, OpenFailure* failure) override {
    OpenFailure why = OpenFailure::None;
    if (devicePath != unit_.path || unit_.unplugged) why = OpenFailure::NotFound;
    else if (unit_.permissionDenied) why = OpenFailure::PermissionDenied;
    if (failure) *failure = why;
    if (why != OpenFailure::None) return nullptr;
    return std::make_unique<FakeHandle>(unit_);
  }

 private:
  FakeUnit& unit_;
};

// A device source that lists the fake unit while it is plugged in, as discovery expects
// to see it: its hardware id and its physical device object name.
class FakeUnitSource : public DeviceSource {
 public:
  static constexpr const char* kName = "\\Device\\USBPDO-5";

  explicit FakeUnitSource(FakeUnit& unit) : unit_(unit) {}
  std::optional<std::vector<Device>> listDevices() override {
    if (unit_.unplugged) return std::vector<Device>{};
    return std::vector<Device>{{1, unit_.path, "unit"}};
  }
  bool readProperty(const Device&, std::uint32_t code, std::span<std::uint8_t> buffer) override {
    std::string value;
    if (code == property::kHardwareId) value = std::string(wire::kHardwareId) + '\0';
    else if (code == property::kPhysicalDeviceObjectName) value = kName;
    else return false;
    value += '\0';
    if (value.size() > buffer.size()) return false;
    std::copy(value.begin(), value.end(), buffer.begin());
    return true;
  }

 private:
  FakeUnit& unit_;
};

// A device source that lists nothing: the data-thread and command tests never enumerate.
class NoDevices : public DeviceSource {
 public:
  std::optional<std::vector<Device>> listDevices() override { return std::vector<Device>{}; }
  bool readProperty(const Device&, std::uint32_t, std::span<std::uint8_t>) override { return false; }
};

}  // namespace qx::test
