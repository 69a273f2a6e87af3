#pragma once
// The driver seam: what the link needs of the unit's driver. Two sides keep this
// promise: the libusb layer (link/libusb_driver.*) for real units and the simulated
// unit (sim/) for tests and demo mode. Everything above is the same code for both.
//
// A request takes the unit's transfer records byte for byte (link/protocol.h): the
// set-transfer-size record, or a 38-byte transfer header followed by its data stage.
// The same bytes are the request's input and, once it has completed, its output.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "link/completion_event.h"

namespace qx {

// The overlapped record of one request: where the driver reports its end.
struct Completion {
  CompletionEvent event;                  // signalled once when the request has ended
  std::atomic<std::uint32_t> bytesReturned{0};  // bytes of the data stage moved
  std::atomic<bool> succeeded{false};     // the request ended without error

  void clear() {
    event.reset();
    bytesReturned = 0;
    succeeded = false;
  }
};

enum class OpenFailure {
  None,
  NotFound,          // no unit at that path (gone, or never there)
  PermissionDenied,  // the device node exists but this user may not open it
  Busy,              // another program holds the unit's interface
  Other,
};

class DeviceHandle {
 public:
  virtual ~DeviceHandle() = default;  // cancels outstanding requests, awaits them, closes

  // Starts request `ioControlCode` on `record`. Returns false when the request is refused
  // at once (bad code or record, unit gone): `done` is then never signalled. Otherwise the
  // request ends later or at once: the layer writes the answer into `record`, stores the
  // byte count and outcome in `done`, and then signals `done.event`, exactly once.
  // `record` and `done` must outlive the request: until it has ended or cancel() returned.
  virtual bool submit(std::uint32_t ioControlCode, std::span<std::uint8_t> record,
                      Completion& done) = 0;

  // Cancels every request outstanding on this handle and returns once each has ended
  // (its `done` signalled). False only when the handle can no longer be used at all.
  virtual bool cancel() = 0;
};

enum class Access { Read, Write };

class Driver {
 public:
  virtual ~Driver() = default;

  // Opens the unit whose device path is `devicePath` (the device node). Returns null when
  // it cannot be opened and says why in `failure` when given. Two handles on the same unit,
  // one for reading and one for writing, work at the same time.
  virtual std::unique_ptr<DeviceHandle> open(const std::string& devicePath, Access access,
                                             OpenFailure* failure = nullptr) = 0;
};

}  // namespace qx
