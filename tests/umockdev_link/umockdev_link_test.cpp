// The libusb layer against an emulated QXC2207 unit. umockdev gives the test a device
// node whose usbfs requests (URBs submitted, reaped and discarded) are answered here,
// so the real libusb code runs: the shared device under two handles, the vendor
// command as a control transfer, a whole screen as one bulk IN, a packet as bulk OUT,
// a stalled read cancelled, malformed records refused, and the data thread streaming.

#include <gtest/gtest.h>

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

#include "usb/libusb_driver.h"
#include "link/protocol.h"
#include "link/usb_thread.h"
#include "umockdev_link/emulated_unit.h"

namespace {

using namespace std::chrono_literals;
using qx::emulation::kNode;

class EmulatedUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bed.ok());
    driver = std::make_unique<qx::LibusbDriver>();
  }
  void TearDown() override { driver.reset(); }

  qx::emulation::EmulatedUnit bed;
  qx::emulation::UnitState& emulation = bed.state();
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
  EXPECT_EQ(screenDone.bytesReturned, qx::screen::kTransferBytes);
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
  qx::le::put32(lengthPastTheRecord, qx::wire::kOffBufferLength, 65);
  auto badOffset = qx::wire::makeCommandRecord(qx::wire::kCommandKey, 1);
  qx::le::put32(badOffset, qx::wire::kOffBufferOffset, 0);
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
  EXPECT_EQ(thread.SummCount.load(), emulation.screens * static_cast<std::int32_t>(qx::screen::kTransferBytes));
}

}  // namespace

int main(int argc, char** argv) { return qx::emulation::RunTestsUnderUmockdev(argc, argv); }
