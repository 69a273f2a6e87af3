#pragma once
// One simulated QXC2207 interface unit with its instrument. It keeps the request side of
// the driver seam (link/driver.h) for the handles opened on it:
// - a request the unit refuses (malformed record, unknown code, unit unplugged, refusal
//   fault) makes submit() return false and is never signalled;
// - an accepted request is ended exactly once, from the unit's own thread, never inside
//   submit(): the answer is written into the record, then bytesReturned and succeeded
//   are stored, then the event is set; after that the unit touches neither again;
// - cancel() ends every request outstanding on its handle (succeeded false) and returns
//   once each has ended;
// - clearHalt(0x82) lifts a halt of the screen endpoint; reset() ends every request in
//   flight on the unit (Cancelled), lifts the halt and counts a reset; both answer Gone
//   on a handle whose unit was unplugged since it was opened.
//
// What it serves:
// - set transfer size (8-byte record, endpoint 0x82 or 0x04, size above 0): remembered;
//   ends at once, 0 bytes;
// - vendor command (46-byte control record, 0x40/0x0C, command word in wValue, data word
//   in wIndex): goes to the instrument; ends at once with 0 bytes returned, since the
//   request has no data stage on the bus (wLength 0);
// - bulk IN on 0x82 of 39936 bytes: what the instrument's screen holds (it repaints at
//   its own pace), in the streamed layout, 39936 bytes returned; paced at the frame rate
//   (25 a second unless set: a request ends when the next screen is due) or, at frame
//   rate 0, at once;
// - bulk OUT on 0x04 of 64 bytes: the packet goes to the instrument; 64 bytes returned.
// The handle's access (read or write) is recorded but not enforced.
//
// Faults, switchable at any time from any thread: stall (accepted requests wait until the
// stall is lifted or they are cancelled), refuse (every submit returns false), short
// screens (a bulk IN returns only the first n bytes), garbage (random bytes instead of a
// screen, block 0 sometimes starting with the skip marker), a failure to report at open,
// bus errors (the next n screen requests end at once with a bus error, the handles stay
// usable: a worn cable or a hub that drops packets), a halted screen endpoint (screen
// requests, the ones waiting too, end at once with a stall until a handle clears the
// halt or a reset does), and unplugging, which only the bus does (SimBus::unplug): in-flight requests end with
// failure, handles opened before stay dead for good, even after the unit is plugged in
// again.
//
// Every request, refused ones too, goes to a log that tests can read and clear.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/driver.h"
#include "sim/instrument.h"
#include "sim/screen_generator.h"

namespace qx::sim {

class SimBus;

enum class RequestOutcome {
  Refused,    // submit() returned false
  Pending,    // accepted, not ended yet
  Completed,  // ended with success
  Failed,     // ended with failure: the unit was unplugged
  Cancelled,  // ended with failure by cancel(), a reset or the handle's end
  BusError,   // ended with a bus error (fault)
  Stalled,    // ended with a stall: the endpoint is halted
};

struct LoggedRequest {
  std::uint64_t sequence = 0;        // counts every request the unit saw, from 1
  std::uint32_t ioControlCode = 0;
  Access access = Access::Read;      // of the handle it came through
  std::size_t recordSize = 0;        // bytes of the record as submitted
  // The record as submitted, byte for byte; of a record above kLoggedRecordBytes (a
  // screen request) only the header, so the log stays small while screens stream.
  std::vector<std::uint8_t> record;
  RequestOutcome outcome = RequestOutcome::Pending;
  std::uint32_t bytesReturned = 0;
  std::string refusal;               // why it was refused
};

class SimUnit {
 public:
  static constexpr double kDefaultFrameRate = 25.0;
  static constexpr std::size_t kLoggedRecordBytes = 1024;
  static constexpr std::size_t kLogCapacity = 4096;  // older entries give way

  // `name` and `devicePath` are the unit's on its bus (SimBus gives them); `seed` drives
  // the garbage fault.
  explicit SimUnit(std::string name = "sim", std::string devicePath = {}, std::uint32_t seed = 1);
  ~SimUnit();  // ends every outstanding request with failure; handles left refuse all
  SimUnit(const SimUnit&) = delete;
  SimUnit& operator=(const SimUnit&) = delete;

  const std::string& name() const;
  const std::string& devicePath() const;
  Instrument& instrument();

  // A handle on the unit, or null with the reason: NotFound while unplugged, or the
  // failure set by setOpenFailure(). SimulatedDriver::open comes here.
  std::unique_ptr<DeviceHandle> openHandle(Access access, OpenFailure* failure = nullptr);

  // Screens a second; 0 or below serves each screen request at once.
  void setFrameRate(double framesPerSecond);
  double frameRate() const;
  void setBlockOrder(BlockOrder order);  // InOrder unless set; Shuffled reseeds per screen

  void setStalled(bool stalled);
  void setRefusing(bool refusing);
  void setShortScreens(std::optional<std::uint32_t> bytes);  // nullopt: whole screens
  void setGarbage(bool garbage);
  void setOpenFailure(OpenFailure failure);  // None: opens succeed
  // The next `transfers` screen requests (counted from now, replacing any count left)
  // end at once with a bus error and no data; 0 ends the fault.
  void injectBusErrors(unsigned transfers);
  // Halts the screen endpoint (true) or lifts the halt (false). While halted, screen
  // requests end at once with a stall; a handle's clearHalt(0x82) or reset() lifts it.
  void setEndpointHalted(bool halted);
  bool endpointHalted() const;
  unsigned busErrorsLeft() const;
  std::uint64_t resets() const;  // reset() calls that found the unit there

  bool pluggedIn() const;
  // The size last set for `endpoint`, if any.
  std::optional<std::uint32_t> transferSize(std::uint8_t endpoint) const;
  std::uint64_t screensServed() const;   // bulk IN requests completed with data
  std::size_t outstandingRequests() const;

  std::vector<LoggedRequest> requestLog() const;
  void clearRequestLog();

 private:
  friend class SimBus;
  void unplug();
  void plugIn();

  struct Core;
  class Handle;
  std::string devicePath_;
  std::shared_ptr<Core> core_;
};

}  // namespace qx::sim
