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

// How a request ended. Only NoDevice means the unit has gone: every other failure ends
// that request alone, and the handle takes the next one.
enum class TransferEnd : std::uint8_t {
  Pending,    // not ended yet
  Ok,         // ended without error (a bulk IN may still have moved fewer bytes)
  BusError,   // the transfer was damaged on the bus: protocol or CRC error, babble,
              // overflow, a missing handshake; the unit is still attached
  Stall,      // the endpoint answered STALL; a bulk endpoint stays halted until cleared
  TimedOut,   // the layer's own bound on the request ran out
  Cancelled,  // ended by cancel() or by the handle's end
  NoDevice,   // the unit has gone (unplugged, or lost after a reset)
};

const char* describe(TransferEnd end);  // a few plain words for logs

// The overlapped record of one request: where the driver reports its end.
struct Completion {
  CompletionEvent event;                  // signalled once when the request has ended
  std::atomic<std::uint32_t> bytesReturned{0};  // bytes of the data stage moved
  std::atomic<bool> succeeded{false};     // the request ended without error (end == Ok)
  std::atomic<TransferEnd> end{TransferEnd::Pending};

  void clear() {
    event.reset();
    bytesReturned = 0;
    succeeded = false;
    end = TransferEnd::Pending;
  }

  // What a driver does to end a request: the count and the outcome first, the event last,
  // and nothing after it, since a waiter that wakes may reuse or destroy the record.
  void finish(TransferEnd how, std::uint32_t bytes) {
    bytesReturned = bytes;
    end = how;
    succeeded = how == TransferEnd::Ok;
    event.set();
  }
};

// The outcome of an operation that mends a handle (clearHalt, reset).
enum class Recovery {
  Done,    // the handle is usable again
  Failed,  // it did not work this time; the handle may still be usable, try later
  Gone,    // the unit has gone: the handle is dead for good, as after an unplug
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

  // Clears a halt (a STALL) on bulk endpoint `endpoint` (e.g. 0x82), so that its next
  // request is served again. Requests in flight on that endpoint must have ended first
  // (or be cancelled by the caller). Clearing an endpoint that is not halted does no harm.
  virtual Recovery clearHalt(std::uint8_t endpoint) = 0;

  // Resets the unit on the bus and takes its interface again, so that the requests
  // after it run on a freshly started unit. Every request in flight on any handle of the
  // unit ends (Cancelled or failed) first. Other handles on the same unit stay usable
  // when it returns Done. Gone when the unit did not come back from the reset (or had
  // gone before): then every handle on it is dead, as after an unplug.
  virtual Recovery reset() = 0;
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
