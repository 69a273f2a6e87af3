// The libusb layer against an emulated QXC2207 unit. umockdev gives the test a device
// node whose usbfs requests (URBs submitted, reaped and discarded) are answered here,
// so the real libusb code runs: the shared device under two handles, the vendor
// command as a control transfer, a whole screen as one bulk IN, a packet as bulk OUT,
// a stalled read cancelled, malformed records refused, and the data thread streaming.

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <QCoreApplication>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "link/libusb_driver.h"
#include "link/protocol.h"
#include "link/usb_thread.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kNode = "/dev/bus/usb/001/002";

// Device, configuration, interface and the two bulk endpoints of the unit.
const std::vector<std::uint8_t> kDescriptors = {
    0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0xBB, 0xBB, 0x70, 0x44, 0x00, 0x01, 0x01, 0x02, 0x00, 0x01,
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,              // one configuration, 32 bytes
    0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00,              // interface 0, vendor class
    0x07, 0x05, 0x82, 0x02, 0x00, 0x02, 0x00,                          // bulk IN 0x82
    0x07, 0x05, 0x04, 0x02, 0x00, 0x02, 0x00,                          // bulk OUT 0x04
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

// What the emulated unit saw and what it holds. The handler runs on a thread of the
// testbed; the test reads under the lock.
struct Emulation {
  struct Urb {
    UMockdevIoctlData* urb;
    UMockdevIoctlData* buffer;
  };

  std::mutex mutex;
  std::deque<Urb> stalled;   // bulk IN requests held while `stall` is set
  std::deque<Urb> finished;  // ready to be reaped
  bool stall = false;
  bool unplugged = false;
  int claims = 0;
  int screens = 0;
  std::vector<std::vector<std::uint8_t>> setups;   // control setup packets
  std::vector<std::vector<std::uint8_t>> packets;  // bulk OUT data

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
    auto* u = reinterpret_cast<usbdevfs_urb*>(urb->data);
    const int length = u->buffer_length;
    UMockdevIoctlData* buffer =
        length > 0 ? umockdev_ioctl_data_resolve(urb, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(length), nullptr)
                   : nullptr;
    // Kept until reaped, past the end of this request.
    g_object_ref(urb);
    if (buffer) g_object_ref(buffer);
    const Urb held{urb, buffer};
    const auto* bytes = buffer ? static_cast<const std::uint8_t*>(buffer->data) : nullptr;
    if (u->type == USBDEVFS_URB_TYPE_CONTROL) {
      setups.emplace_back(bytes, bytes + 8);
      finish(held, 0, 0);
    } else if (u->endpoint == qx::wire::kBulkInEndpoint) {
      if (stall) {
        stalled.push_back(held);
        return;
      }
      std::vector<std::uint8_t> screen(static_cast<std::size_t>(length), static_cast<std::uint8_t>(++screens));
      write(buffer, 0, screen.data(), screen.size());
      finish(held, 0, length);
    } else {
      packets.emplace_back(bytes, bytes + length);
      finish(held, 0, length);
    }
  }

  // The kernel's part of an unplug: requests in flight end with ESHUTDOWN, new ones
  // are refused with ENODEV; what has ended can still be reaped.
  void unplug() {
    unplugged = true;
    while (!stalled.empty()) {
      finish(stalled.front(), -ESHUTDOWN, 0);
      stalled.pop_front();
    }
  }

  bool discard(UMockdevIoctlData* arg) {
    const gulong address = *reinterpret_cast<const gulong*>(arg->data);
    for (auto it = stalled.begin(); it != stalled.end(); ++it) {
      if (it->urb->client_addr != address) continue;
      const Urb u = *it;
      stalled.erase(it);
      finish(u, -ENOENT, 0);
      return true;
    }
    return false;
  }
};

template <typename T>
void answer(UMockdevIoctlData* arg, const T& value) {
  UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr);
  Emulation::write(out, 0, &value, sizeof(T));
}

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  auto& e = *static_cast<Emulation*>(self);
  std::lock_guard lock(e.mutex);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  long result = 0;
  int error = 0;
  switch (umockdev_ioctl_client_get_request(client)) {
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
      if (c->bRequestType == 0x80 && c->bRequest == 0x08 && c->wLength >= 1) {
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(ctrl, offsetof(usbdevfs_ctrltransfer, data), 1, nullptr);
        const std::uint8_t configuration = 1;
        Emulation::write(data, 0, &configuration, 1);
        result = 1;
      } else {
        result = -1;
        error = EPIPE;
      }
      break;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
      ++e.claims;
      break;
    case USBDEVFS_RELEASEINTERFACE:
      break;
    case USBDEVFS_SUBMITURB:
      if (e.unplugged) {
        result = -1;
        error = ENODEV;
      } else {
        e.submit(arg);
      }
      break;
    case USBDEVFS_DISCARDURB:
      if (!e.discard(arg)) {
        result = -1;
        error = EINVAL;
      }
      break;
    case USBDEVFS_REAPURBNDELAY: {
      if (e.finished.empty()) {
        result = -1;
        error = EAGAIN;
        break;
      }
      const Emulation::Urb u = e.finished.front();
      e.finished.pop_front();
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
  const std::size_t n = std::min<std::size_t>(arg->data_len, kDescriptors.size());
  Emulation::write(arg, 0, kDescriptors.data(), n);
  umockdev_ioctl_client_complete(client, static_cast<glong>(n), 0);
  return TRUE;
}

class EmulatedUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    testbed = umockdev_testbed_new();
    handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(onIoctl), &emulation);
    g_signal_connect(handler, "handle-read", G_CALLBACK(onRead), &emulation);
    // Before the device appears: the node may be opened as soon as it exists.
    ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed, kNode, handler, nullptr));
    const std::string description =
        "P: /devices/usb1/1-1\n"
        "N: bus/usb/001/002=" + hexOf(kDescriptors) + "\n"
        "E: BUSNUM=001\nE: DEVNUM=002\nE: DEVNAME=/dev/bus/usb/001/002\nE: DEVTYPE=usb_device\n"
        "E: SUBSYSTEM=usb\nE: DRIVER=usb\n"
        "A: idVendor=bbbb\nA: idProduct=4470\nA: bcdDevice=0100\nA: busnum=1\nA: devnum=2\nA: speed=480\n"
        "A: bConfigurationValue=1\nA: bNumInterfaces= 1\nA: dev=189:1\n"
        "H: descriptors=" + hexOf(kDescriptors) + "\n"
        "\n"
        "P: /devices/usb1/1-1/1-1:1.0\n"
        "E: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n"
        "A: bInterfaceNumber=00\nA: bInterfaceClass=ff\n";
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, description.c_str(), &error))
        << (error ? error->message : "");
    driver = std::make_unique<qx::LibusbDriver>();
  }

  void TearDown() override {
    driver.reset();
    g_object_unref(testbed);
    g_object_unref(handler);
  }

  Emulation emulation;
  UMockdevTestbed* testbed = nullptr;
  UMockdevIoctlBase* handler = nullptr;
  std::unique_ptr<qx::LibusbDriver> driver;
};

TEST_F(EmulatedUnit, TwoHandlesShareTheUnitAndCarryEveryKindOfRequest) {
  qx::OpenFailure why = qx::OpenFailure::Other;
  auto reader = driver->open(kNode, qx::Access::Read, &why);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(why, qx::OpenFailure::None);
  auto writer = driver->open(kNode, qx::Access::Write, &why);
  ASSERT_NE(writer, nullptr);
  {
    std::lock_guard lock(emulation.mutex);
    EXPECT_EQ(emulation.claims, 1) << "interface 0 is claimed once for both handles";
  }

  // The vendor command: the record's setup packet goes on the bus as it stands.
  auto command = qx::wire::makeCommandRecord(qx::wire::kCommandKey, qx::wire::kKeyEnter);
  qx::Completion commandDone;
  ASSERT_TRUE(writer->submit(qx::wire::kIoctlSendEp0ControlTransfer, command, commandDone));
  ASSERT_TRUE(commandDone.event.wait(5s));
  EXPECT_TRUE(commandDone.succeeded);
  EXPECT_EQ(commandDone.bytesReturned, 0u);

  // A whole screen, on the other handle at the same time as a packet.
  std::array<std::uint8_t, qx::wire::kBulkInRecordSize> screen{};
  qx::wire::rebuildBulkInHeader(screen);
  qx::Completion screenDone;
  ASSERT_TRUE(reader->submit(qx::wire::kIoctlSendNonEp0Transfer, screen, screenDone));
  auto packet = qx::wire::makePacketRecord(qx::wire::makeMessagePacket(2, std::vector<std::uint8_t>{'A', 'B'}));
  qx::Completion packetDone;
  ASSERT_TRUE(writer->submit(qx::wire::kIoctlSendNonEp0Transfer, packet, packetDone));
  ASSERT_TRUE(screenDone.event.wait(5s));
  ASSERT_TRUE(packetDone.event.wait(5s));
  EXPECT_TRUE(screenDone.succeeded);
  EXPECT_EQ(screenDone.bytesReturned, qx::wire::kScreenBytes);
  EXPECT_TRUE(std::all_of(screen.begin() + qx::wire::kHeaderSize, screen.end(), [](auto b) { return b == 1; }));
  EXPECT_EQ(packetDone.bytesReturned, qx::wire::kPacketSize);

  // The transfer-size request is a setting of the layer: it ends at once.
  auto size = qx::wire::makeSetTransferSizeRecord();
  qx::Completion sizeDone;
  ASSERT_TRUE(reader->submit(qx::wire::kIoctlSetTransferSize, size, sizeDone));
  EXPECT_TRUE(sizeDone.event.wait(0ms));

  std::lock_guard lock(emulation.mutex);
  ASSERT_EQ(emulation.setups.size(), 1u);
  EXPECT_EQ(emulation.setups[0], (std::vector<std::uint8_t>{0x40, 0x0C, 0xEE, 0x80, 0x01, 0x00, 0x00, 0x00}));
  ASSERT_EQ(emulation.packets.size(), 1u);
  EXPECT_EQ(emulation.packets[0], std::vector<std::uint8_t>(packet.begin() + qx::wire::kHeaderSize, packet.end()));
}

TEST_F(EmulatedUnit, MalformedRecordsAreRefusedAtOnce) {
  auto handle = driver->open(kNode, qx::Access::Write);
  ASSERT_NE(handle, nullptr);
  auto command = qx::wire::makeCommandRecord(qx::wire::kCommandKey, 1);
  auto bulkToEndpointZero = qx::wire::makePacketRecord(std::array<std::uint8_t, 64>{});
  bulkToEndpointZero[qx::wire::kOffEndpoint] = 0;
  auto lengthPastTheRecord = qx::wire::makePacketRecord(std::array<std::uint8_t, 64>{});
  qx::wire::put32(lengthPastTheRecord, qx::wire::kOffBufferLength, 65);
  auto badOffset = qx::wire::makeCommandRecord(qx::wire::kCommandKey, 1);
  qx::wire::put32(badOffset, qx::wire::kOffBufferOffset, 0);
  std::array<std::uint8_t, 7> shortSizeRecord{};
  std::array<std::uint8_t, 20> shortHeader{};

  struct Case {
    const char* name;
    std::uint32_t code;
    std::span<std::uint8_t> record;
  };
  const Case cases[] = {
      {"unknown request code", 0x220000, command},
      {"bulk to endpoint 0", qx::wire::kIoctlSendNonEp0Transfer, bulkToEndpointZero},
      {"data stage longer than the record", qx::wire::kIoctlSendNonEp0Transfer, lengthPastTheRecord},
      {"data not after the header", qx::wire::kIoctlSendEp0ControlTransfer, badOffset},
      {"transfer-size record of 7 bytes", qx::wire::kIoctlSetTransferSize, shortSizeRecord},
      {"record shorter than a header", qx::wire::kIoctlSendEp0ControlTransfer, shortHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qx::Completion done;
    EXPECT_FALSE(handle->submit(c.code, c.record, done));
    EXPECT_FALSE(done.event.wait(50ms)) << "a refused request is never signalled";
  }
  std::lock_guard lock(emulation.mutex);
  EXPECT_TRUE(emulation.setups.empty());
  EXPECT_TRUE(emulation.packets.empty());
}

TEST_F(EmulatedUnit, StalledReadIsCancelledAndItsEndAwaited) {
  auto handle = driver->open(kNode, qx::Access::Read);
  ASSERT_NE(handle, nullptr);
  {
    std::lock_guard lock(emulation.mutex);
    emulation.stall = true;
  }
  std::array<std::uint8_t, qx::wire::kBulkInRecordSize> screen{};
  qx::wire::rebuildBulkInHeader(screen);
  qx::Completion done;
  ASSERT_TRUE(handle->submit(qx::wire::kIoctlSendNonEp0Transfer, screen, done));
  EXPECT_FALSE(done.event.wait(200ms));
  EXPECT_TRUE(handle->cancel());
  EXPECT_TRUE(done.event.wait(0ms)) << "cancel() returns only after the request has ended";
  EXPECT_FALSE(done.succeeded);
  std::lock_guard lock(emulation.mutex);
  EXPECT_TRUE(emulation.stalled.empty());
}

TEST_F(EmulatedUnit, UnplugEndsTheRequestInFlightAndEveryLaterOneFailsAtOnce) {
  auto reader = driver->open(kNode, qx::Access::Read);
  auto writer = driver->open(kNode, qx::Access::Write);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  {
    std::lock_guard lock(emulation.mutex);
    emulation.stall = true;
  }
  std::array<std::uint8_t, qx::wire::kBulkInRecordSize> screen{};
  qx::wire::rebuildBulkInHeader(screen);
  qx::Completion done;
  ASSERT_TRUE(reader->submit(qx::wire::kIoctlSendNonEp0Transfer, screen, done));
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard lock(emulation.mutex);
    emulation.unplug();
  }
  ASSERT_TRUE(done.event.wait(5s)) << "the request in flight must end";
  EXPECT_FALSE(done.succeeded);

  // Both handles share the unit that has gone: each request fails at once, unsignalled.
  auto command = qx::wire::makeCommandRecord(qx::wire::kCommandKey, qx::wire::kKeyEnter);
  for (auto* handle : {reader.get(), writer.get()}) {
    qx::Completion later;
    EXPECT_FALSE(handle->submit(qx::wire::kIoctlSendEp0ControlTransfer, command, later));
    EXPECT_FALSE(later.event.wait(50ms));
    EXPECT_TRUE(handle->cancel()) << "nothing in flight: cancel returns at once";
  }
  // A later open on the same node does not get the unit that has gone: it opens (and
  // claims) afresh, as for a unit plugged in again under the same node.
  auto again = driver->open(kNode, qx::Access::Read);
  ASSERT_NE(again, nullptr);
  std::lock_guard lock(emulation.mutex);
  EXPECT_EQ(emulation.claims, 2);
}

TEST_F(EmulatedUnit, DataThreadStreamsThroughLibusb) {
  std::vector<std::uint8_t> drawn;
  qx::TUSB_Thread thread(*driver, [&](std::span<const std::uint8_t> in) { drawn.push_back(in[0]); });
  ASSERT_TRUE(thread.CreateHandle(QString::fromLatin1(kNode)));
  thread.SleepTime = 500;
  thread.Start();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (drawn.size() < 5 && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.CancelAndCloseFile());
  ASSERT_GE(drawn.size(), 5u);
  for (std::size_t pass = 0; pass < drawn.size(); ++pass) EXPECT_EQ(drawn[pass], pass) << "pass " << pass;
  std::lock_guard lock(emulation.mutex);
  EXPECT_EQ(thread.SummCount.load(), emulation.screens * static_cast<std::int32_t>(qx::wire::kScreenBytes));
}

}  // namespace

int main(int argc, char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::strstr(preload, "umockdev") == nullptr) {
    std::fprintf(stderr, "Not under umockdev-wrapper: skipped\n");
    return 77;
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
