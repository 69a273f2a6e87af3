// Screen consumers of the session: each gets every screen in the order they were added
// until it is taken back by its id, also from within a delivery.

#include <gtest/gtest.h>

#include <memory>

#include "link/device_watcher.h"
#include "session/link_session.h"
#include "sim/sim_bus.h"
#include "support/sim_platform.h"
#include "support/wait_until.h"

namespace {

using qx::test::waitUntil;

TEST(ScreenConsumers, TakenBackConsumersGetNoMoreScreens) {
  auto bus = std::make_shared<qx::sim::SimBus>();
  bus->addUnit()->setFrameRate(100);
  qx::session::LinkSession session(qx::test::SimulatedPlatform(bus));
  std::vector<char> order;
  int kept = 0;
  int once = 0;
  int later = 0;
  session.AddScreenConsumer([&](std::span<const std::uint8_t>) {
    ++kept;
    order.push_back('k');
  });
  qx::session::LinkSession::ScreenConsumerId onceId = 0;
  onceId = session.AddScreenConsumer([&](std::span<const std::uint8_t>) {
    ++once;
    order.push_back('o');
    session.RemoveScreenConsumer(onceId);  // from within its own delivery
  });
  const auto laterId = session.AddScreenConsumer([&](std::span<const std::uint8_t>) { ++later; });
  session.Link().WMDeviceChange(qx::kDevNodesChanged);
  ASSERT_TRUE(waitUntil([&] { return kept >= 3; }));
  session.RemoveScreenConsumer(laterId);
  const int laterAtRemoval = later;
  const int keptAtRemoval = kept;
  ASSERT_TRUE(waitUntil([&] { return kept >= keptAtRemoval + 3; }));
  session.Link().CancelUSBThread();

  EXPECT_EQ(once, 1);
  EXPECT_EQ(later, laterAtRemoval);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], 'k');  // in the order they were added
  EXPECT_EQ(order[1], 'o');
}

}  // namespace
