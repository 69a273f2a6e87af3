// Witnesses come and go as people do, two hundred times over: a page load, a viewer that
// joins, gets its picture and leaves (closing politely or cut off, as a reloaded or closed
// tab is), a viewer turned away from a full house; the server's housekeeping passes over
// all of it once a second. Afterwards the desk still lets a viewer in. Under the
// sanitizers any use of a connection after its end is a report.

#include <gtest/gtest.h>

#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

#include "link/device_watcher.h"
#include "session/link_session.h"
#include "share/live_share.h"
#include "share/share_server.h"
#include "share_client.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_source.h"
#include "sim/sim_device_watcher.h"
#include "sim/sim_driver.h"
#include "sim/sim_unit.h"
#include "support/wait_until.h"

namespace {

using qx::share::LiveShare;
using qx::share::ShareSettings;
using qx::test::ShareClient;
using qx::test::waitUntil;

class ConfigFolder : public ::testing::Environment {
 public:
  void SetUp() override { qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path())); }
  QTemporaryDir dir;
};
[[maybe_unused]] ConfigFolder* const gConfig =
    static_cast<ConfigFolder*>(::testing::AddGlobalTestEnvironment(new ConfigFolder));

quint16 FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

class ShareChurn : public ::testing::Test {
 protected:
  ShareChurn() {
    // The desk on one simulated unit at its usual pace.
    bus->addUnit()->setFrameRate(25.0);
    qx::session::Platform platform;
    platform.driver = std::make_unique<qx::sim::SimulatedDriver>(*bus);
    platform.source = std::make_unique<qx::sim::SimDeviceSource>(bus);
    platform.watcher = std::make_unique<qx::sim::SimDeviceWatcher>(bus);
    session = std::make_unique<qx::session::LinkSession>(std::move(platform));
    share = std::make_unique<LiveShare>(*session);
    session->Link().WMDeviceChange(qx::kDevNodesChanged);
  }
  ~ShareChurn() override {
    share.reset();
    session.reset();
  }

  std::unique_ptr<ShareClient> join(const QString& link) {
    return qx::test::JoinAsViewer(share->CertificateFingerprint(), link);
  }

  // What a browser does first: the page, on a connection of its own, which it then drops.
  bool loadPage() {
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    const QUrl link(share->ViewLink());
    socket.connectToHostEncrypted(link.host(), static_cast<quint16>(link.port()));
    if (!waitUntil([&] { return socket.isEncrypted() || socket.state() == QAbstractSocket::UnconnectedState; }))
      return false;
    socket.write(QStringLiteral("GET / HTTP/1.1\r\nHost: %1:%2\r\n\r\n").arg(link.host()).arg(link.port()).toLatin1());
    QByteArray answer;
    waitUntil([&] {
      answer += socket.readAll();
      return answer.contains("</html>") || socket.state() == QAbstractSocket::UnconnectedState;
    });
    socket.abort();
    return answer.startsWith("HTTP/1.1 200");
  }

  std::shared_ptr<qx::sim::SimBus> bus = std::make_shared<qx::sim::SimBus>();  // outlives the session
  std::unique_ptr<qx::session::LinkSession> session;
  std::unique_ptr<LiveShare> share;
};

TEST_F(ShareChurn, TwoHundredComingsAndGoingsLeaveTheDeskServing) {
  ShareSettings settings;
  settings.port = FreePort();
  settings.maxViewers = 2;
  QString error;
  ASSERT_TRUE(share->Start(settings, &error)) << error.toStdString();
  // One viewer stays throughout, so that the house is full whenever a second has joined.
  std::unique_ptr<ShareClient> steady = join(share->ViewLink());
  ASSERT_TRUE(steady);

  for (int cycle = 0; cycle < 200; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(loadPage()) << "the page did not come";
    std::unique_ptr<ShareClient> viewer = join(share->ViewLink());
    ASSERT_TRUE(viewer) << "a viewer did not get in";
    ASSERT_TRUE(viewer->WaitForPictures(1));
    if (cycle % 10 == 0) {
      ShareClient turnedAway(share->CertificateFingerprint());
      ASSERT_TRUE(turnedAway.Open(share->ViewLink()));
      turnedAway.SendToken(ShareClient::TokenOf(share->ViewLink()));
      const std::optional<QJsonObject> refused = turnedAway.WaitForText(QStringLiteral("refused"));
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->value("reason").toString(), QStringLiteral("full"));
    }
    // A tab closed says goodbye; a page reloaded or a network that went away does not.
    if (cycle % 2 == 0) {
      viewer->socket.close();
    } else {
      viewer->socket.abort();
    }
    ASSERT_TRUE(waitUntil([&] { return share->ViewerCount() == 1; })) << "a viewer that left is still counted";
    // Once early on, long enough for the housekeeping to look at the connections of the
    // viewers gone as idle ones: the pass that once met their deleted sockets.
    if (cycle == 20) waitUntil([] { return false; }, qx::share::ShareServer::kIdleConnection + std::chrono::seconds(2));
  }

  // Long enough for the housekeeping to look at every connection of the churn as idle.
  waitUntil([] { return false; }, qx::share::ShareServer::kIdleConnection + std::chrono::seconds(2));
  EXPECT_TRUE(loadPage());
  std::unique_ptr<ShareClient> last = join(share->ViewLink());
  ASSERT_TRUE(last) << "after the churn no viewer gets in";
  EXPECT_TRUE(last->WaitForPictures(1));
  EXPECT_FALSE(steady->closed) << "the steady viewer was dropped";
}

}  // namespace
