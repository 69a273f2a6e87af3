/*
 * Emulates one USB unit for tests by answering usbfs ioctls and reads on its device node inside a
 * umockdev testbed. onIoctl handles every request under the mutex of the shared UnitState, which
 * tests also lock to inject faults and read counters. A submitted URB is finished at once, or held
 * in `stalled` when `stall` is set. Finished URBs wait in `finished` until REAPURBNDELAY hands
 * them back oldest first. EmulatedUnit attaches the handler, adds or removes the sysfs records and
 * sends uevents. RunTestsUnderUmockdev is the test programs' main.
 */
#include "umockdev_link/emulated_unit.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "link/protocol.h"

namespace qx::emulation {
namespace {

using Clock = std::chrono::steady_clock;

// Device, configuration, interface and the two bulk endpoints of the unit.
const std::vector<std::uint8_t> kDescriptors = {
    0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0xBB, 0xBB, 0x70, 0x44, 0x00, 0x01, 0x01, 0x02, 0x00, 0x01,
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,              // one configuration, 32 bytes
    0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00,              // interface 0, vendor class
    0x07, 0x05, 0x82, 0x02, 0x00, 0x02, 0x00,                          // bulk IN 0x82
    0x07, 0x05, 0x04, 0x02, 0x00, 0x02, 0x00,                          // bulk OUT 0x04
};

// Two uppercase hex digits per byte, so {0x12, 0x01} becomes "1201"; `piece` holds the two digits
// and the terminator.
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char piece[3];
  for (auto b : bytes) {
    std::snprintf(piece, sizeof piece, "%02X", b);
    out += piece;
  }
  return out;
}

// Puts `length` bytes into the client's memory at `offset`; the const_cast only meets the API's
// non-const parameter type.
void write(UMockdevIoctlData* data, std::size_t offset, const void* bytes, std::size_t length) {
  umockdev_ioctl_data_update(data, offset, static_cast<guint8*>(const_cast<void*>(bytes)), static_cast<gint>(length));
}

// For ioctls whose argument points at a result: resolves that pointer to a block of sizeof(T) and
// stores `value` there.
template <typename T>
void answer(UMockdevIoctlData* arg, const T& value) {
  UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr);
  write(out, 0, &value, sizeof(T));
}

// Status and actual length are written into the client's URB before it is queued, so a reap never
// returns a URB without its outcome; `status` is 0 or a negative errno.
void finish(UnitState& s, const UnitState::Urb& u, int status, int actual) {
  write(u.urb, offsetof(usbdevfs_urb, status), &status, sizeof status);
  write(u.urb, offsetof(usbdevfs_urb, actual_length), &actual, sizeof actual);
  s.finished.push_back(u);
}

// Screens carry their number in every byte, so a test sees which one was drawn.
void serveScreen(UnitState& s, const UnitState::Urb& u) {
  // The whole requested buffer is filled, so actual equals buffer_length; the third screen served
  // has every byte 3, and the number wraps to 0 at the 256th.
  const int length = reinterpret_cast<const usbdevfs_urb*>(u.urb->data)->buffer_length;
  std::vector<std::uint8_t> screen(static_cast<std::size_t>(length), static_cast<std::uint8_t>(++s.screens));
  // Only the first good screen after a recorded error sets this; a later one leaves it until the
  // test clears both times.
  if (s.firstError != Clock::time_point{} && s.firstGoodScreenAfterError == Clock::time_point{})
    s.firstGoodScreenAfterError = Clock::now();
  write(u.buffer, 0, screen.data(), screen.size());
  finish(s, u, 0, length);
}

// The error a screen transfer meets on the bus now, or 0.
int screenError(UnitState& s) {
  // A halt wins over a wedge, and both win over queued errors, which are not consumed meanwhile;
  // with screenErrors {EPROTO} one transfer gets -EPROTO and the next gets 0.
  if (s.halted) return -EPIPE;
  if (s.wedged) return -EPROTO;
  if (s.screenErrors.empty()) return 0;
  const int error = s.screenErrors.front();
  s.screenErrors.pop_front();
  return -error;
}

void submit(UnitState& s, UMockdevIoctlData* arg) {
  // Resolves the URB struct and, for a non-empty transfer, its data buffer in the client's memory.
  UMockdevIoctlData* urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  auto* u = reinterpret_cast<usbdevfs_urb*>(urb->data);
  const int length = u->buffer_length;
  UMockdevIoctlData* buffer =
      length > 0 ? umockdev_ioctl_data_resolve(urb, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(length), nullptr)
                 : nullptr;
  // Kept until reaped, past the end of this request.
  g_object_ref(urb);
  if (buffer) g_object_ref(buffer);
  const UnitState::Urb held{urb, buffer};
  const auto* bytes = buffer ? static_cast<const std::uint8_t*>(buffer->data) : nullptr;
  // Control URBs end with EPIPE while controlStalls lasts; otherwise the first 8 bytes, the setup
  // packet, are recorded.
  if (u->type == USBDEVFS_URB_TYPE_CONTROL) {
    if (s.controlStalls > 0) {
      --s.controlStalls;
      finish(s, held, -EPIPE, 0);
      return;
    }
    s.setups.emplace_back(bytes, bytes + 8);
    finish(s, held, 0, 0);
  } else if (u->endpoint == wire::kBulkInEndpoint) {
    // A screen transfer fails, is held without an answer, or gets a screen, in that order of
    // precedence.
    if (const int error = screenError(s)) {
      ++s.failedScreens;
      if (s.firstError == Clock::time_point{}) s.firstError = Clock::now();
      finish(s, held, error, 0);
    } else if (s.stall) {
      s.stalled.push_back(held);
    } else {
      serveScreen(s, held);
    }
  } else {
    // Any other endpoint counts as bulk OUT: its whole buffer is recorded and reported as fully
    // sent.
    s.packets.emplace_back(bytes, bytes + length);
    finish(s, held, 0, length);
  }
}

bool discard(UnitState& s, UMockdevIoctlData* arg) {
  // The argument carries the client's URB address, matched against client_addr; only held URBs can
  // be discarded, so a finished or unknown one returns false and the caller answers EINVAL.
  const gulong address = *reinterpret_cast<const gulong*>(arg->data);
  for (auto it = s.stalled.begin(); it != s.stalled.end(); ++it) {
    if (it->urb->client_addr != address) continue;
    const UnitState::Urb u = *it;
    s.stalled.erase(it);
    finish(s, u, -ENOENT, 0);
    return true;
  }
  return false;
}

// The claim's answer: an unconfigured unit has no interface to claim.
int claimError(const UnitState& s) { return s.configured ? s.claimError : ENOENT; }

// A bus reset kills what is in flight and starts the unit afresh.
void reset(UnitState& s) {
  // Held screen requests end with -ENOENT; halt and wedge clear, but `stall`, queued screen errors
  // and the control stalls stay.
  ++s.resets;
  s.resetAt = Clock::now();
  while (!s.stalled.empty()) {
    finish(s, s.stalled.front(), -ENOENT, 0);
    s.stalled.pop_front();
  }
  s.halted = false;
  s.wedged = false;
}

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  // `self` is the UnitState registered at construction; the lock covers the whole request,
  // including the URB queues.
  auto& s = *static_cast<UnitState*>(self);
  std::lock_guard lock(s.mutex);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  long result = 0;
  int error = 0;
  const auto request = umockdev_ioctl_client_get_request(client);
  // Gone: nothing new reaches the unit; what has ended can still be reaped. (Opening the
  // node again is left to the test: it stands for a unit plugged in under the same node.)
  const bool reachesTheUnit =
      request == USBDEVFS_SUBMITURB || request == USBDEVFS_CLEAR_HALT || request == USBDEVFS_RESET;
  // lostInReset has no effect until a reset has happened.
  const bool lost = s.lostInReset && s.resets > 0;
  // After an unplug only requests that reach the unit fail; a lost unit fails everything except
  // reap and discard, so in-flight URBs can still be collected.
  if ((s.unplugged && reachesTheUnit) || (lost && request != USBDEVFS_REAPURBNDELAY && request != USBDEVFS_DISCARDURB)) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
      // What a host controller with scatter-gather reports: libusb then sends a whole
      // screen as one URB (with bulk continuation alone it cuts it into 16 KiB pieces).
      answer(arg, std::uint32_t{USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM});
      break;
    case USBDEVFS_CONNECTINFO:
      answer(arg, usbdevfs_connectinfo{2, 0});
      break;
    case USBDEVFS_GET_SPEED:
      result = 3;  // high speed
      break;
    case USBDEVFS_CONTROL: {  // libusb asks the active configuration this way
      UMockdevIoctlData* ctrl = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
      const auto* c = reinterpret_cast<const usbdevfs_ctrltransfer*>(ctrl->data);
      // Only the query for the active configuration is answered: 1 when configured, 0 before; any
      // other control ioctl ends with EPIPE.
      if (c->bRequestType == 0x80 && c->bRequest == 0x08 && c->wLength >= 1) {
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(ctrl, offsetof(usbdevfs_ctrltransfer, data), 1, nullptr);
        const std::uint8_t configuration = s.configured ? 1 : 0;
        write(data, 0, &configuration, 1);
        result = 1;
      } else {
        result = -1;
        error = EPIPE;
      }
      break;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
      // Both claim forms share one answer; `claims` counts granted claims only.
      if (const int refused = claimError(s)) {
        result = -1;
        error = refused;
      } else {
        ++s.claims;
      }
      break;
    case USBDEVFS_RELEASEINTERFACE:
      break;
    case USBDEVFS_CLEAR_HALT: {
      UMockdevIoctlData* ep = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
      // CLEAR_HALT on any other endpoint is accepted but changes nothing.
      if (*reinterpret_cast<const unsigned int*>(ep->data) == wire::kBulkInEndpoint) {
        ++s.clearHalts;
        s.halted = false;
      }
      break;
    }
    case USBDEVFS_RESET:
      // The reset takes place even for a lost unit (held URBs end, `resets` grows); only the
      // answer becomes ENODEV.
      reset(s);
      if (s.lostInReset) {
        result = -1;
        error = ENODEV;
      }
      break;
    case USBDEVFS_SUBMITURB:
      submit(s, arg);
      break;
    case USBDEVFS_DISCARDURB:
      if (!discard(s, arg)) {
        result = -1;
        error = EINVAL;
      }
      break;
    case USBDEVFS_REAPURBNDELAY: {
      // A non-blocking reap: EAGAIN when nothing has finished, else the oldest URB's client
      // address is written into the caller's pointer.
      if (s.finished.empty()) {
        result = -1;
        error = EAGAIN;
        break;
      }
      const UnitState::Urb u = s.finished.front();
      s.finished.pop_front();
      UMockdevIoctlData* where = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
      umockdev_ioctl_data_set_ptr(where, 0, u.urb);
      break;
    }
    default:
      result = -1;
      error = ENOTTY;
      break;
  }
  umockdev_ioctl_client_complete(client, result, error);
  return TRUE;
}

gboolean onRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  // A read shorter than the table gets its leading bytes; the return value is the number of bytes
  // written.
  const std::size_t n = std::min<std::size_t>(arg->data_len, kDescriptors.size());
  write(arg, 0, kDescriptors.data(), n);
  umockdev_ioctl_client_complete(client, static_cast<glong>(n), 0);
  return TRUE;
}

// The unit as sysfs and udev show it. Before the kernel has chosen a configuration, the
// configuration's own attributes are empty.
std::string unitText(Arrival arrival) {
  // umockdev's record format; kSysPath + 4 drops the leading "/sys". An unconfigured unit gets
  // empty configuration attributes and no interface record.
  const bool configured = arrival == Arrival::Configured;
  return std::string("P: ") + (kSysPath + 4) + "\n" +
         "N: bus/usb/001/002=" + hexOf(kDescriptors) + "\n"
         "E: BUSNUM=001\nE: DEVNUM=002\nE: DEVNAME=/dev/bus/usb/001/002\nE: DEVTYPE=usb_device\n"
         "E: SUBSYSTEM=usb\nE: DRIVER=usb\n"
         "A: idVendor=bbbb\nA: idProduct=4470\nA: bcdDevice=0100\nA: busnum=1\nA: devnum=2\nA: speed=480\n"
         "A: bConfigurationValue=" + (configured ? "1" : "") + "\n" +
         "A: bNumInterfaces=" + (configured ? " 1" : "") + "\n" +
         "A: dev=189:1\n"
         "A: product=QXC2207 interface\nA: manufacturer=QX Instruments\nA: serial=0042\n"
         "H: descriptors=" + hexOf(kDescriptors) + "\n\n";
}

std::string interfaceText() {
  // The interface record lives under the unit's sysfs path, so it must be removed before the unit
  // itself.
  return std::string("P: ") + (kInterfaceSysPath + 4) + "\n" +
         "E: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n"
         "A: bInterfaceNumber=00\nA: bInterfaceClass=ff\n\n";
}

}  // namespace

void UnitState::releaseStall() {
  stall = false;
  // Held requests get screens in submission order, each with the next screen number.
  while (!stalled.empty()) {
    serveScreen(*this, stalled.front());
    stalled.pop_front();
  }
}

void UnitState::unplug() {
  unplugged = true;
  // URBs already in `finished` stay reapable; only held ones end here.
  while (!stalled.empty()) {
    finish(*this, stalled.front(), -ESHUTDOWN, 0);
    stalled.pop_front();
  }
}

EmulatedUnit::EmulatedUnit(Start start) {
  testbed_ = umockdev_testbed_new();
  handler_ = umockdev_ioctl_base_new();
  // Both callbacks get a pointer to state_, which lives as long as this object.
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), &state_);
  g_signal_connect(handler_, "handle-read", G_CALLBACK(onRead), &state_);
  // With Start::Empty, ok_ stays false until plugIn.
  if (start == Start::PluggedIn) ok_ = add(Arrival::Configured);
}

EmulatedUnit::~EmulatedUnit() {
  g_object_unref(testbed_);
  g_object_unref(handler_);
}

bool EmulatedUnit::add(Arrival arrival) {
  // Before the device appears: the node may be opened as soon as it exists.
  attached_ = umockdev_testbed_attach_ioctl(testbed_, kNode, handler_, nullptr);
  if (!attached_) return false;
  // Only a configured arrival brings its interface record along.
  hasInterface_ = arrival == Arrival::Configured;
  return addFromString(unitText(arrival) + (hasInterface_ ? interfaceText() : ""));
}

bool EmulatedUnit::addFromString(const std::string& description) {
  GError* error = nullptr;
  const bool added = umockdev_testbed_add_from_string(testbed_, description.c_str(), &error);
  if (error) {
    std::fprintf(stderr, "umockdev: %s\n", error->message);
    g_error_free(error);
  }
  return added;
}

void EmulatedUnit::unplug() {
  {
    // The state changes first, so held requests have ended and new ones fail before udev hears
    // "remove".
    std::lock_guard lock(state_.mutex);
    state_.unplug();
  }
  // The interface before the device: a leftover child breaks the next add.
  if (hasInterface_) {
    umockdev_testbed_uevent(testbed_, kInterfaceSysPath, "remove");
    umockdev_testbed_remove_device(testbed_, kInterfaceSysPath);
    hasInterface_ = false;
  }
  umockdev_testbed_uevent(testbed_, kSysPath, "remove");
  umockdev_testbed_remove_device(testbed_, kSysPath);
}

void EmulatedUnit::plugIn(Arrival arrival) {
  // The old handler comes off the node and add() attaches it afresh; counters, finished URBs and
  // recorded packets carry over.
  if (attached_) umockdev_testbed_detach_ioctl(testbed_, kNode, nullptr);
  attached_ = false;
  {
    std::lock_guard lock(state_.mutex);
    state_.unplugged = false;
    state_.stall = false;
    state_.halted = false;
    state_.wedged = false;
    state_.screenErrors.clear();
    state_.controlStalls = 0;
    state_.claimError = 0;
    state_.configured = arrival == Arrival::Configured;
  }
  ok_ = add(arrival);
}

bool EmulatedUnit::configure() {
  {
    // The state is updated before the attributes and uevents, so a claim made on hearing "bind"
    // already succeeds.
    std::lock_guard lock(state_.mutex);
    state_.configured = true;
  }
  // The attribute values match what unitText writes for a configured unit.
  umockdev_testbed_set_attribute(testbed_, kSysPath, "bConfigurationValue", "1");
  umockdev_testbed_set_attribute(testbed_, kSysPath, "bNumInterfaces", " 1");
  hasInterface_ = addFromString(interfaceText());
  // A uevent for a folder that is not there aborts the process.
  if (!hasInterface_) return false;
  umockdev_testbed_uevent(testbed_, kInterfaceSysPath, "bind");
  // The interface is bound before the unit.
  umockdev_testbed_uevent(testbed_, kSysPath, "bind");
  return true;
}

int RunTestsUnderUmockdev(int argc, char** argv, void (*prepare)()) {
  const char* preload = std::getenv("LD_PRELOAD");
  // Without umockdev in LD_PRELOAD the ioctls would reach no handler, so the program reports a
  // skip.
  if (preload == nullptr || std::strstr(preload, "umockdev") == nullptr) {
    std::fprintf(stderr, "Not under umockdev-wrapper: skipped\n");
    return 77;
  }
  // The application exists before `prepare` and the tests run, and lives until they end.
  QCoreApplication app(argc, argv);
  if (prepare) prepare();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace qx::emulation
