#pragma once
// An emulated QXC2207 unit in a umockdev testbed: the usbfs requests that the real libusb
// makes on the unit's node (URBs submitted, reaped and discarded, CLEAR_HALT, RESET,
// claims) are answered here, and udev sees the unit come and go. Faults are injected per
// transfer, as a real bus gives them:
// - bulk IN ends with an error status (EPROTO, EILSEQ, ETIME, EOVERFLOW...) for the next
//   n screen transfers;
// - the screen endpoint halts: screen transfers end with EPIPE until CLEAR_HALT (or a
//   reset) for endpoint 0x82;
// - the unit is wedged: screen transfers end with EPROTO until the unit is reset;
// - the next n control transfers end with EPIPE (a stalled request);
// - screen transfers are held (the unit does not answer) until released or discarded;
// - unplug: what is in flight ends with ESHUTDOWN, everything later with ENODEV;
// - a unit lost in its reset: RESET, claims and transfers answer ENODEV from then.
// And two ways the unit's interface cannot be claimed:
// - another program holds it: the claim ends with the errno the test sets (EBUSY);
// - the unit is announced before the kernel has configured it: no interface yet, so the
//   claim ends with ENOENT and GET_CONFIGURATION answers 0, until it is configured.
//
// The handler runs on a thread of the testbed (for every client process: the test's own
// or a child's); tests read and change the state under `state.mutex`.

#include <umockdev.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qx::emulation {

inline constexpr const char* kNode = "/dev/bus/usb/001/002";
inline constexpr const char* kSysPath = "/sys/devices/usb1/1-1";
inline constexpr const char* kInterfaceSysPath = "/sys/devices/usb1/1-1/1-1:1.0";

struct UnitState {
  struct Urb {
    UMockdevIoctlData* urb;
    UMockdevIoctlData* buffer;
  };

  std::mutex mutex;
  // ---- faults, set by the test ----------------------------------------------------------
  bool stall = false;                  // screen transfers are held
  bool unplugged = false;
  std::deque<int> screenErrors;        // errno values, one a screen transfer, in order
  bool halted = false;                 // EPIPE on the screen endpoint until cleared
  bool wedged = false;                 // EPROTO on the screen endpoint until a reset
  bool lostInReset = false;            // a reset loses the unit: it answers ENODEV from then
  int controlStalls = 0;               // the next control transfers end with EPIPE
  int claimError = 0;                  // errno of every claim (EBUSY: another program holds it)
  bool configured = true;              // false: announced before the kernel configured it
  // ---- what the unit saw ---------------------------------------------------------------
  int claims = 0;                      // claims granted
  int clearHalts = 0;                  // CLEAR_HALT on the screen endpoint
  int resets = 0;
  int screens = 0;                     // screens served
  int failedScreens = 0;               // screen transfers ended with an error status
  // For figures: when the first screen transfer failed, when the first screen after it
  // was served, when the last reset came. Cleared by the test to measure again.
  std::chrono::steady_clock::time_point firstError{}, firstGoodScreenAfterError{}, resetAt{};
  std::vector<std::vector<std::uint8_t>> setups;   // control setup packets that went through
  std::vector<std::vector<std::uint8_t>> packets;  // bulk OUT data
  // ---- requests held --------------------------------------------------------------------
  std::deque<Urb> stalled;   // screen requests held while `stall` is set
  std::deque<Urb> finished;  // ready to be reaped

  // With the lock held: the unit answers again; held screen requests get their screen.
  void releaseStall();
  // With the lock held: the kernel's part of an unplug.
  void unplug();
};

// How a unit arrives: configured by the kernel, or announced before that, without its
// interface (the kernel configures it later: `configure()`).
enum class Arrival { Configured, Unconfigured };

// The testbed with one emulated unit; the unit is plugged in on construction, unless the
// test first needs the empty testbed (to watch for the "add", say).
class EmulatedUnit {
 public:
  enum class Start { PluggedIn, Empty };
  explicit EmulatedUnit(Start start = Start::PluggedIn);
  ~EmulatedUnit();
  EmulatedUnit(const EmulatedUnit&) = delete;
  EmulatedUnit& operator=(const EmulatedUnit&) = delete;

  bool ok() const { return ok_; }  // the testbed took the unit
  UnitState& state() { return state_; }

  // Unplug: requests end, "remove" of the interface and then the device.
  void unplug();
  // Plug in (into the empty testbed, or again after unplug): a fresh unit state but for
  // the counters, and "add".
  void plugIn(Arrival arrival = Arrival::Configured);
  // The kernel configures a unit that arrived unconfigured: its interface appears, then
  // "bind" of the interface and of the unit. False if the testbed did not take the interface.
  bool configure();

 private:
  bool add(Arrival arrival);
  bool addFromString(const std::string& description);
  UMockdevTestbed* testbed_ = nullptr;
  UMockdevIoctlBase* handler_ = nullptr;
  UnitState state_;
  bool ok_ = false;
  bool attached_ = false;      // the handler is on the node
  bool hasInterface_ = false;  // the interface's folder exists in the testbed
};

// The main of every test program here: a skip (77) unless it runs under umockdev-wrapper,
// otherwise a Qt core application and the program's tests. `prepare`, when given, runs
// once the application exists and before the first test.
int RunTestsUnderUmockdev(int argc, char** argv, void (*prepare)() = nullptr);

}  // namespace qx::emulation
