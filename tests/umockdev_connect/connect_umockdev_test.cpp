// The connect sequence on the real libudev and libusb against an emulated unit that
// answers the usbfs requests libusb makes, with a claim of its interface that the test
// decides: busy (another program holds it) or not there yet (the kernel has announced the
// device but not configured it). The udev watcher delivers the notices, as in the program.

#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "discovery_recording_view.h"
#include "link/libusb_driver.h"
#include "link/protocol.h"
#include "link/udev_device_source.h"
#include "link/udev_device_watcher.h"
#include "link/usb_link.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using qx::test::waitUntil;

constexpr const char* kNode = "/dev/bus/usb/001/002";
constexpr const char* kSysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";

// Device, configuration, interface and the two bulk endpoints of the unit.
const std::vector<std::uint8_t> kDescriptors = {
    0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0xBB, 0xBB, 0x70, 0x44, 0x00, 0x01, 0x01, 0x02, 0x00, 0x01,
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,  // one configuration, 32 bytes
    0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00,  // interface 0, vendor class
    0x07, 0x05, 0x82, 0x02, 0x00, 0x02, 0x00,              // bulk IN 0x82
    0x07, 0x05, 0x04, 0x02, 0x00, 0x02, 0x00,              // bulk OUT 0x04
};

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char piece[3];
  for (auto b : bytes) {
    std::snprintf(piece, sizeof piece, "%02X", b);
    out += piece;
  }
  return out;
}

bool underUmockdev() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "umockdev");
}

// The unit as usbfs shows it. Every request completes at once: commands succeed, a bulk
// IN gets a whole screen. The handler runs on a thread of the testbed; state under the lock.
struct Emulation {
  struct Urb {
    UMockdevIoctlData* urb;
    UMockdevIoctlData* buffer;
  };

  std::mutex mutex;
  std::deque<Urb> finished;  // ready to be reaped
  int claimError = 0;        // errno of the interface claim; 0 lets it succeed
  bool configured = true;    // what GET_CONFIGURATION answers: 1, or 0 before configuration
  int claimsRefused = 0;
  int screens = 0;

  static void write(UMockdevIoctlData* data, std::size_t offset, const void* bytes, std::size_t length) {
    umockdev_ioctl_data_update(data, offset, static_cast<guint8*>(const_cast<void*>(bytes)), static_cast<gint>(length));
  }

  void finish(const Urb& u, int status, int actual) {
    write(u.urb, offsetof(usbdevfs_urb, status), &status, sizeof status);
    write(u.urb, offsetof(usbdevfs_urb, actual_length), &actual, sizeof actual);
    finished.push_back(u);
  }

  void submit(UMockdevIoctlData* arg) {
    UMockdevIoctlData* urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    const auto* u = reinterpret_cast<const usbdevfs_urb*>(urb->data);
    const int length = u->buffer_length;
    UMockdevIoctlData* buffer =
        length > 0 ? umockdev_ioctl_data_resolve(urb, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(length), nullptr)
                   : nullptr;
    // Kept until reaped, past the end of this request.
    g_object_ref(urb);
    if (buffer) g_object_ref(buffer);
    const Urb held{urb, buffer};
    if (u->type == USBDEVFS_URB_TYPE_BULK && u->endpoint == qx::wire::kBulkInEndpoint && buffer) {
      std::vector<std::uint8_t> screen(static_cast<std::size_t>(length), static_cast<std::uint8_t>(++screens));
      write(buffer, 0, screen.data(), screen.size());
      finish(held, 0, length);
      return;
    }
    finish(held, 0, u->type == USBDEVFS_URB_TYPE_CONTROL ? 0 : length);
  }

  // Answers one request; returns the result and sets `error` for a failure.
  long handle(gulong request, UMockdevIoctlData* arg, int& error) {
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        // A whole screen travels as one URB.
        const std::uint32_t caps = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        write(umockdev_ioctl_data_resolve(arg, 0, sizeof caps, nullptr), 0, &caps, sizeof caps);
        return 0;
      }
      case USBDEVFS_CONNECTINFO: {
        const usbdevfs_connectinfo info{2, 0};
        write(umockdev_ioctl_data_resolve(arg, 0, sizeof info, nullptr), 0, &info, sizeof info);
        return 0;
      }
      case USBDEVFS_GET_SPEED:
        return 3;  // high speed
      case USBDEVFS_CONTROL: {  // libusb asks the active configuration this way
        UMockdevIoctlData* ctrl = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
        const auto* c = reinterpret_cast<const usbdevfs_ctrltransfer*>(ctrl->data);
        if (c->bRequestType != 0x80 || c->bRequest != 0x08 || c->wLength < 1) {
          error = EPIPE;
          return -1;
        }
        const std::uint8_t configuration = configured ? 1 : 0;
        write(umockdev_ioctl_data_resolve(ctrl, offsetof(usbdevfs_ctrltransfer, data), 1, nullptr), 0, &configuration, 1);
        return 1;
      }
      case USBDEVFS_GETDRIVER:
      case USBDEVFS_IOCTL:  // no kernel driver on the interface to detach
        error = ENODATA;
        return -1;
      case USBDEVFS_CLAIMINTERFACE:
      case USBDEVFS_DISCONNECT_CLAIM:
        if (claimError != 0) {
          ++claimsRefused;
          error = claimError;
          return -1;
        }
        return 0;
      case USBDEVFS_RELEASEINTERFACE:
        return 0;
      case USBDEVFS_SUBMITURB:
        submit(arg);
        return 0;
      case USBDEVFS_DISCARDURB:
        error = EINVAL;  // every request has completed at once
        return -1;
      case USBDEVFS_REAPURBNDELAY: {
        if (finished.empty()) {
          error = EAGAIN;
          return -1;
        }
        const Urb u = finished.front();
        finished.pop_front();
        umockdev_ioctl_data_set_ptr(umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr), 0, u.urb);
        return 0;
      }
      default:
        error = ENOTTY;
        return -1;
    }
  }
};

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  auto& e = *static_cast<Emulation*>(self);
  int error = 0;
  long result = 0;
  {
    std::lock_guard lock(e.mutex);
    result = e.handle(umockdev_ioctl_client_get_request(client), umockdev_ioctl_client_get_arg(client), error);
  }
  umockdev_ioctl_client_complete(client, result, error);
  return TRUE;
}

gboolean onRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  const std::size_t n = std::min<std::size_t>(arg->data_len, kDescriptors.size());
  Emulation::write(arg, 0, kDescriptors.data(), n);
  umockdev_ioctl_client_complete(client, static_cast<glong>(n), 0);
  return TRUE;
}

std::string deviceText() {
  return std::string("P: ") + (kSysPath + 4) + "\n" +
         "N: bus/usb/001/002=" + hexOf(kDescriptors) + "\n"
         "E: BUSNUM=001\nE: DEVNUM=002\nE: DEVNAME=/dev/bus/usb/001/002\nE: DEVTYPE=usb_device\n"
         "E: SUBSYSTEM=usb\nE: DRIVER=usb\n"
         "A: idVendor=bbbb\nA: idProduct=4470\nA: bcdDevice=0100\nA: busnum=1\nA: devnum=2\nA: speed=480\n"
         "A: bConfigurationValue=1\nA: bNumInterfaces= 1\nA: dev=189:1\n"
         "H: descriptors=" + hexOf(kDescriptors) + "\n\n";
}

std::string interfaceText() {
  return std::string("P: ") + (kSysPath + 4) + "/1-1:1.0\n" +
         "E: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n"
         "A: bInterfaceNumber=00\nA: bInterfaceClass=ff\n\n";
}

// The testbed with the unit's ioctl handler attached to its node before the node exists:
// the link may open it as soon as the "add" arrives.
class EmulatedConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!underUmockdev()) GTEST_SKIP() << "run under umockdev-wrapper";
    testbed_ = umockdev_testbed_new();
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), &emulation);
    g_signal_connect(handler_, "handle-read", G_CALLBACK(onRead), &emulation);
    ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed_, kNode, handler_, nullptr));
    driver = std::make_unique<qx::LibusbDriver>();
    source = std::make_unique<qx::UdevDeviceSource>();
    link = std::make_unique<qx::UsbLink>(*driver, *source, view, [this](std::span<const std::uint8_t>) { ++drawings; });
  }

  void TearDown() override {
    link.reset();  // the data thread and both handles end before the unit's emulation
    watcher.reset();
    source.reset();
    driver.reset();
    if (testbed_) g_object_unref(testbed_);
    if (handler_) g_object_unref(handler_);
  }

  void setClaim(int error, bool configured) {
    std::lock_guard lock(emulation.mutex);
    emulation.claimError = error;
    emulation.configured = configured;
  }

  bool add(const std::string& description) {
    GError* error = nullptr;
    const bool ok = umockdev_testbed_add_from_string(testbed_, description.c_str(), &error);
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    return ok;
  }

  void uevent(const std::string& syspath, const char* action) {
    umockdev_testbed_uevent(testbed_, syspath.c_str(), action);
  }

  // The udev watcher runs the connect sequence for every notice it delivers, as the link
  // window does.
  void watch() {
    watcher = std::make_unique<qx::UdevDeviceWatcher>();
    ASSERT_TRUE(watcher->start([this](std::uint32_t type) {
      ++notices;
      link->WMDeviceChange(type);
    }));
  }

  bool logged(const QString& text) const {
    return std::any_of(view.log.begin(), view.log.end(), [&](const QString& line) { return line.endsWith(text); });
  }
  QString logText() const { return view.log.join('\n'); }

  Emulation emulation;
  UMockdevTestbed* testbed_ = nullptr;
  UMockdevIoctlBase* handler_ = nullptr;
  std::unique_ptr<qx::LibusbDriver> driver;
  std::unique_ptr<qx::UdevDeviceSource> source;
  std::unique_ptr<qx::UdevDeviceWatcher> watcher;
  qx::test::RecordingView view;
  std::unique_ptr<qx::UsbLink> link;
  int notices = 0;
  std::atomic<int> drawings{0};
};

TEST_F(EmulatedConnect, UnitHeldByAnotherProgramIsExplainedOnceAndConnectsWhenReleased) {
  setClaim(EBUSY, true);
  ASSERT_TRUE(add(deviceText() + interfaceText()));

  // libusb's answer to the refused claim reaches the link as a busy unit.
  qx::OpenFailure why = qx::OpenFailure::None;
  EXPECT_EQ(driver->open(kNode, qx::Access::Write, &why), nullptr);
  EXPECT_EQ(why, qx::OpenFailure::Busy);

  link->WMDeviceChange(qx::kDevNodesChanged);
  // Both the command handle and the data thread were refused; the reason is said once.
  EXPECT_EQ(view.log, (QStringList{
                          "001   ",
                          "002  USB event DBT_DEVNODES_CHANGED",
                          "003  No data thread!",
                          "004  String=  1-1",
                          "005  ",
                          "006  Connected 1 QXC2207 devices",
                          "007  ",
                          QStringLiteral("Another program holds the interface of the unit at %1: close that "
                                         "program, then plug the unit in again.")
                              .arg(QString::fromLatin1(kNode)),
                          "008  Command Handle Invalid",
                          "009  Command = AAAAh Data 0000h Bad",
                          "010  Unknown Handle!",
                      }));
  EXPECT_EQ(view.status[qx::kStatusConnection], "1-1");

  // The other program lets go; the next notice connects and screens arrive.
  setClaim(0, true);
  const qsizetype mark = view.log.size();
  link->WMDeviceChange(qx::kDevNodesChanged);
  const QStringList again = view.since(mark);
  EXPECT_TRUE(again.filter(QRegularExpression("^[^0-9]")).isEmpty()) << again.join('\n').toStdString();
  EXPECT_TRUE(logged("Command Handle Good"));
  EXPECT_TRUE(logged("Start USB Data Thread!"));
  EXPECT_TRUE(waitUntil([&] { return drawings > 3; }, 10s)) << "screens arrive";
}

// udev may announce the unit ("add") before the kernel has chosen its configuration, so the
// claim finds no interface. The kernel says "bind" once the unit is configured: that notice
// must run the connect sequence again, once.
TEST_F(EmulatedConnect, UnitAnnouncedBeforeItIsConfiguredConnectsOnItsBind) {
  watch();
  setClaim(ENOENT, false);
  ASSERT_TRUE(add(deviceText()));
  ASSERT_TRUE(waitUntil([&] { return logged("Unknown Handle!"); }, 10s)) << logText().toStdString();
  EXPECT_EQ(view.log, (QStringList{
                          "001   ",
                          "002  USB event DBT_DEVNODES_CHANGED",
                          "003  No data thread!",
                          "004  String=  1-1",
                          "005  ",
                          "006  Connected 1 QXC2207 devices",
                          "007  ",
                          "008  Command Handle Invalid",
                          "009  Command = AAAAh Data 0000h Bad",
                          "010  Unknown Handle!",
                      }));
  EXPECT_EQ(notices, 1);

  // The kernel configures the unit: its interface appears, then the unit is bound.
  setClaim(0, true);
  ASSERT_TRUE(add(interfaceText()));
  uevent(std::string(kSysPath) + "/1-1:1.0", "bind");
  uevent(kSysPath, "bind");
  ASSERT_TRUE(waitUntil([&] { return logged("Start USB Data Thread!"); }, 10s)) << logText().toStdString();
  // The thread the first sequence created never ran: it is woken and ended before the new one.
  EXPECT_EQ(view.since(10), (QStringList{
                                "011   ",
                                "012  USB event DBT_DEVNODES_CHANGED",
                                "013  USB data thread continued!",
                                "014  Can not close thread!",
                                "015  String=  1-1",
                                "016  ",
                                "017  Connected 1 QXC2207 devices",
                                "018  ",
                                "019  Command Handle Good",
                                "020  Command = AAAAh Data 0000h OK",
                                "021  Can not close thread!",
                                "022  Start USB Data Thread!",
                            }));
  EXPECT_EQ(view.status[qx::kStatusConnection], "1-1");
  EXPECT_TRUE(waitUntil([&] { return drawings > 3; }, 10s)) << "screens arrive";

  // The interface's own notices run nothing: one plug, at most one sequence per notice of
  // the unit itself.
  waitUntil([] { return false; }, 500ms);
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(view.log.filter("USB event DBT_DEVNODES_CHANGED").size(), 2) << logText().toStdString();
}

}  // namespace
