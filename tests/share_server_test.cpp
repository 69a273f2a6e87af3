// The live view's server from a viewer's side, on loopback, with the desk on a simulated
// unit: the right token gets the desk's picture and then only what changed, after each
// acknowledgement; wrong tokens, a view link's key, plain HTTP and viewers beyond the
// limit get nothing; a control link's key reaches the unit's wire; an old token is dead
// after a new start; the page comes with strict headers; the certificate is kept.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

#include <sys/stat.h>

#include "app/platforms.h"
#include "link/device_watcher.h"
#include "link/little_endian.h"
#include "link/protocol.h"
#include "session/link_session.h"
#include "share/live_share.h"
#include "share/picture_codec.h"
#include "share/share_keys.h"
#include "share/share_server.h"
#include "record_export_support.h"
#include "share_client.h"
#include "sim/screen_generator.h"
#include "sim/sim_bus.h"
#include "sim/sim_unit.h"
#include "support/wait_until.h"
#include "view/offscreen_draw_control.h"
#include "view/palette.h"
#include "view/tile_renderer.h"

namespace {

using qx::share::LiveShare;
using qx::share::Picture;
using qx::share::ShareSettings;
using qx::test::ShareClient;
using qx::test::waitUntil;

// The program keeps its certificate in the user's configuration folder: a folder of the
// test's own stands for it, as a user's XDG_CONFIG_HOME would.
class ConfigFolder : public ::testing::Environment {
 public:
  void SetUp() override { qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path())); }
  QTemporaryDir dir;
};
ConfigFolder* const gConfig = static_cast<ConfigFolder*>(::testing::AddGlobalTestEnvironment(new ConfigFolder));

// A port no one listens on now.
quint16 FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// The desk's picture for a screen, drawn by the desk's own renderer and read back as
// colour indices.
Picture DeskPicture(std::span<const std::uint8_t> transfer) {
  qx::view::OffscreenDrawControl control;
  qx::view::TileRenderer renderer;
  renderer.DXDrawInitialize(control);
  renderer.DrawVideoData(transfer, control);
  Picture picture{};
  for (int y = 0; y < qx::screen::kHeight; ++y)
    for (int x = 0; x < qx::screen::kWidth; ++x) {
      const QRgb pixel = 0xff000000u | control.BackBuffer().Pixel(x, y);
      const auto* found = std::find(qx::view::ScreenPalette.begin(), qx::view::ScreenPalette.end(), pixel);
      picture[static_cast<std::size_t>(y * qx::screen::kWidth + x)] =
          static_cast<std::uint8_t>(found - qx::view::ScreenPalette.begin());
    }
  renderer.DXDrawFinalize();
  return picture;
}

QByteArray Encoded(std::uint32_t sequence, const Picture* base, const Picture& next) {
  const std::vector<std::uint8_t> bytes = qx::share::EncodePicture(sequence, base, next);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The sequence a picture message carries, found as the one whose encoding it is: the
// test knows the pictures, not the wire's layout.
std::optional<std::uint32_t> SequenceOf(const QByteArray& message, const Picture* base, const Picture& next,
                                        std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t s = from; s <= to; ++s)
    if (Encoded(s, base, next) == message) return s;
  return std::nullopt;
}

class LiveShareTest : public ::testing::Test {
 protected:
  LiveShareTest() {
    qx::session::Platform platform = qx::app::makeDemoPlatform(1);
    bus = qx::app::SimulatedBusOf(platform);
    session = std::make_unique<qx::session::LinkSession>(std::move(platform));
    share = std::make_unique<LiveShare>(*session);
    QObject::connect(session.get(), &qx::session::LinkSession::PlainLineAdded,
                     [this](const QString& line) { log.append(line); });
    session->AddScreenConsumer([this](std::span<const std::uint8_t> inData) {
      if (inData.size() == qx::screen::kTransferBytes && inData[0] != qx::screen::kSkipMarker) {
        lastScreen.assign(inData.begin(), inData.end());
        ++screens;
      }
    });
    session->Link().WMDeviceChange(qx::kDevNodesChanged);
  }
  ~LiveShareTest() override {
    share.reset();
    session.reset();
  }

  qx::sim::SimUnit& unit() { return *bus->units().front(); }

  void start(ShareSettings settings = {}) {
    settings.port = FreePort();
    QString error;
    ASSERT_TRUE(share->Start(settings, &error)) << error.toStdString();
  }

  // A viewer that gave `token` and was let in.
  std::unique_ptr<ShareClient> join(const QString& link) {
    return qx::test::JoinAsViewer(share->CertificateFingerprint(), link);
  }

  // Stops the unit's screens and waits until the desk has drawn its last one.
  void stallUnit() {
    unit().setStalled(true);
    int seen = -1;
    // No screen for longer than the unit's frame time: the stall has taken hold.
    for (int quiet = 0; quiet < 10; ++quiet) {
      if (screens != seen) quiet = 0;
      seen = screens;
      waitUntil([] { return false; }, std::chrono::milliseconds(50));
    }
  }

  // Lines of the log that name a token: none may.
  QStringList linesWithTokens(const QStringList& tokens) const {
    QStringList found;
    for (const QString& line : log)
      for (const QString& token : tokens)
        if (!token.isEmpty() && line.contains(token)) found << line;
    return found;
  }

  int keyCommands(std::uint16_t keyBit) {
    int count = 0;
    for (const auto& request : unit().requestLog())
      if (request.ioControlCode == qx::wire::kIoctlSendEp0ControlTransfer &&
          request.record.size() >= qx::wire::kHeaderSize &&
          qx::le::get16(request.record, qx::wire::kOffValue) == qx::wire::kCommandKey &&
          qx::le::get16(request.record, qx::wire::kOffIndex) == keyBit)
        ++count;
    return count;
  }

  std::shared_ptr<qx::sim::SimBus> bus;
  std::unique_ptr<qx::session::LinkSession> session;
  std::unique_ptr<LiveShare> share;
  QStringList log;
  std::vector<std::uint8_t> lastScreen;
  int screens = 0;
};

TEST_F(LiveShareTest, TheRightTokenGetsTheDesksPictureThenWhatChangedAfterEachAck) {
  start();
  ASSERT_TRUE(waitUntil([&] { return screens > 3; }));
  stallUnit();
  const Picture first = DeskPicture(lastScreen);

  std::unique_ptr<ShareClient> viewer = join(share->ViewLink());
  ASSERT_TRUE(viewer);
  const QJsonObject hello = *viewer->WaitForText(QStringLiteral("hello"));
  EXPECT_FALSE(hello.value("control").toBool());
  EXPECT_EQ(hello.value("width").toInt(), 320);
  EXPECT_EQ(hello.value("height").toInt(), 234);
  EXPECT_EQ(hello.value("palette").toArray().size(), 16);
  EXPECT_EQ(hello.value("palette").toArray().at(9).toString(), QStringLiteral("#ff0000"));
  ASSERT_TRUE(viewer->WaitForText(QStringLiteral("state")));
  ASSERT_TRUE(viewer->WaitForPictures(1));
  const std::optional<std::uint32_t> firstSequence = SequenceOf(viewer->pictures[0], nullptr, first, 1, 100000);
  ASSERT_TRUE(firstSequence) << "the first picture is the desk's, whole";

  // The desk's picture freezes: the page is told, as the desk's banner says it.
  const std::optional<QJsonObject> stale = [&] {
    std::optional<QJsonObject> found;
    waitUntil([&] {
      for (const QJsonObject& text : viewer->texts)
        if (text.value("type") == QStringLiteral("state") && text.value("stale").toBool()) found = text;
      return found.has_value();
    });
    return found;
  }();
  ASSERT_TRUE(stale) << "no stale state";
  EXPECT_TRUE(session->Staleness().Frozen());
  EXPECT_EQ(stale->value("staleSince").toString(), session->Staleness().LastScreenAt()->toString("HH:mm:ss"));

  // Screens flow again; unacknowledged, the viewer gets none of them.
  const int before = screens;
  unit().setStalled(false);
  ASSERT_TRUE(waitUntil([&] { return screens > before + 5; }));
  EXPECT_EQ(viewer->pictures.size(), 1) << "a second picture before the first was acknowledged";
  stallUnit();
  const Picture second = DeskPicture(lastScreen);
  ASSERT_NE(first, second) << "the simulated unit's picture did not move";

  // Acknowledged, the newest picture comes, as the change from the one acknowledged.
  viewer->Ack(*firstSequence);
  ASSERT_TRUE(viewer->WaitForPictures(2));
  const std::optional<std::uint32_t> secondSequence =
      SequenceOf(viewer->pictures[1], &first, second, *firstSequence + 1, *firstSequence + 1000);
  ASSERT_TRUE(secondSequence) << "the second picture is not the change to the desk's newest";

  // A page that lost track asks again and gets it whole.
  viewer->Send(QStringLiteral("{\"resync\":true}"));
  ASSERT_TRUE(viewer->WaitForPictures(3));
  EXPECT_EQ(viewer->pictures[2], Encoded(*secondSequence, nullptr, second));

  viewer->socket.close();
  ASSERT_TRUE(waitUntil([&] { return log.last().contains("left"); }));
  EXPECT_TRUE(log.contains(QStringLiteral("Live view: 127.0.0.1 joined with a view link")));
  EXPECT_EQ(log.last(), QStringLiteral("Live view: 127.0.0.1 left"));
  EXPECT_TRUE(linesWithTokens({ShareClient::TokenOf(share->ViewLink())}).isEmpty());
}

// What a page sends before or instead of its token gets it no picture: a refusal, the
// end of the WebSocket, a line in the log that names the address and never the token.
TEST_F(LiveShareTest, AWrongOrMissingTokenGetsNothingAndIsLoggedWithoutIt) {
  start();  // no control link: its token opens nothing
  const QString wrong = QStringLiteral("0123456789abcdef0123456789abcdef");
  struct Case {
    QString send;
    QString logged;
  };
  const Case cases[] = {
      {QStringLiteral("{\"token\":\"%1\"}").arg(wrong), "a wrong token"},
      {QStringLiteral("{\"token\":\"\"}"), "no token"},
      {QStringLiteral("{\"ack\":1}"), "no token"},
      {QStringLiteral("hello"), "no token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.send.toStdString());
    ShareClient client(share->CertificateFingerprint());
    ASSERT_TRUE(client.Open(share->ViewLink()));
    client.Send(c.send);
    const std::optional<QJsonObject> refused = client.WaitForText(QStringLiteral("refused"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value("reason").toString(), QStringLiteral("token"));
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_TRUE(client.pictures.isEmpty());
    EXPECT_FALSE(client.WaitForText(QStringLiteral("hello")));
    EXPECT_EQ(log.last(), QStringLiteral("Live view: refused 127.0.0.1: ") + c.logged);
  }
  EXPECT_TRUE(linesWithTokens({wrong, ShareClient::TokenOf(share->ViewLink())}).isEmpty());
  EXPECT_EQ(share->ViewerCount(), 0);
}

TEST_F(LiveShareTest, AViewLinksKeyIsRefusedAndAControlLinksKeyReachesTheUnit) {
  ShareSettings settings;
  settings.allowControl = true;
  start(settings);
  ASSERT_FALSE(share->ControlLink().isEmpty());
  ASSERT_NE(ShareClient::TokenOf(share->ControlLink()), ShareClient::TokenOf(share->ViewLink()));
  ASSERT_TRUE(waitUntil([&] { return screens > 0; })) << "the unit is not connected";

  std::unique_ptr<ShareClient> control = join(share->ControlLink());
  ASSERT_TRUE(control);
  EXPECT_TRUE(control->WaitForText(QStringLiteral("hello"))->value("control").toBool());
  control->Send(QStringLiteral("{\"key\":%1}").arg(qx::wire::kKeyF1));
  ASSERT_TRUE(waitUntil([&] { return keyCommands(qx::wire::kKeyF1) == 1; })) << "F1 never reached the unit";
  EXPECT_TRUE(log.contains(QStringLiteral("Live view: key F1 from 127.0.0.1")));

  struct Case {
    bool controlLink;
    QString send;
    QString logged;
  };
  const Case cases[] = {
      {false, QStringLiteral("{\"key\":%1}").arg(qx::wire::kKeyF2), "Live view: refused 127.0.0.1: key F2 from a view link"},
      {true, QStringLiteral("{\"key\":3}"), "Live view: refused 127.0.0.1: key 3, which the instrument does not have"},
      {true, QStringLiteral("{\"key\":256,\"also\":1}"), "Live view: refused 127.0.0.1: a message the live view does not take"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.send.toStdString());
    std::unique_ptr<ShareClient> client = join(c.controlLink ? share->ControlLink() : share->ViewLink());
    ASSERT_TRUE(client);
    client->Send(c.send);
    EXPECT_EQ(client->WaitForText(QStringLiteral("refused"))->value("reason").toString(), QStringLiteral("message"));
    EXPECT_TRUE(client->WaitForClose());
    EXPECT_TRUE(log.contains(c.logged)) << log.join('\n').toStdString();
  }
  EXPECT_EQ(keyCommands(qx::wire::kKeyF2), 0);
  EXPECT_EQ(keyCommands(3), 0);

  // A page that sends keys faster than a person presses them is held to a person's pace.
  for (int i = 0; i < 20; ++i) control->Send(QStringLiteral("{\"key\":%1}").arg(qx::wire::kKeyF3));
  ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("Live view: refused 127.0.0.1: key F3: faster than a person presses keys")); }));
  ASSERT_TRUE(waitUntil([&] { return keyCommands(qx::wire::kKeyF3) >= qx::share::KeyPace::kBurst; }));
  EXPECT_LT(keyCommands(qx::wire::kKeyF3), 10) << "the flood reached the unit";
  EXPECT_TRUE(control->socket.isValid()) << "the others' refusals closed the control link";
  EXPECT_TRUE(linesWithTokens({ShareClient::TokenOf(share->ViewLink()), ShareClient::TokenOf(share->ControlLink())})
                  .isEmpty());
}

TEST_F(LiveShareTest, OneViewerMoreThanTheLimitIsToldTheHouseIsFullButTheControlLinkGetsIn) {
  ShareSettings settings;
  settings.maxViewers = 2;
  settings.allowControl = true;
  start(settings);
  QSignalSpy counts(share.get(), &LiveShare::ViewerCountChanged);
  std::unique_ptr<ShareClient> first = join(share->ViewLink());
  std::unique_ptr<ShareClient> second = join(share->ViewLink());
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(waitUntil([&] { return share->ViewerCount() == 2; }));

  ShareClient third(share->CertificateFingerprint());
  ASSERT_TRUE(third.Open(share->ViewLink()));
  third.SendToken(ShareClient::TokenOf(share->ViewLink()));
  EXPECT_EQ(third.WaitForText(QStringLiteral("refused"))->value("reason").toString(), QStringLiteral("full"));
  EXPECT_TRUE(third.WaitForClose());
  EXPECT_EQ(log.last(), QStringLiteral("Live view: refused 127.0.0.1: the live view has its 2 viewers"));

  // The operator's own link has a place the witnesses cannot take; one place, not two.
  std::unique_ptr<ShareClient> control = join(share->ControlLink());
  ASSERT_TRUE(control) << "view links locked the control link out";
  EXPECT_TRUE(control->WaitForText(QStringLiteral("hello"))->value("control").toBool());
  ShareClient secondControl(share->CertificateFingerprint());
  ASSERT_TRUE(secondControl.Open(share->ControlLink()));
  secondControl.SendToken(ShareClient::TokenOf(share->ControlLink()));
  EXPECT_EQ(secondControl.WaitForText(QStringLiteral("refused"))->value("reason").toString(), QStringLiteral("full"));
  control->socket.close();
  ASSERT_TRUE(waitUntil([&] { return share->ViewerCount() == 2; }));

  first->socket.close();
  ASSERT_TRUE(waitUntil([&] { return share->ViewerCount() == 1; }));
  std::unique_ptr<ShareClient> again = join(share->ViewLink());
  EXPECT_TRUE(again) << "a place that came free is not taken again";
  EXPECT_GE(counts.size(), 3);
}

// Connections that say nothing after their handshake, as a peer that wants to use up the
// program's files: one address holds half the places at most, all addresses together
// the limit; a connection over either is closed before its handshake and said in the log.
// 127.0.0.2 and 127.0.0.3 stand for two peers, the viewer's 127.0.0.1 for a third.
TEST_F(LiveShareTest, ConnectionsOverTheLimitsAreClosedAtOnceAndTheLimitFreesAgain) {
  using qx::share::ShareServer;
  ShareSettings settings;
  settings.maxViewers = 1;
  start(settings);
  const int limit = (settings.maxViewers + ShareServer::kControlPlaces) * ShareServer::kConnectionsAViewer +
                    ShareServer::kMaxWaiting;
  const int perAddress = limit / 2;
  const quint16 port = static_cast<quint16>(QUrl(share->ViewLink()).port());
  const auto connectOne = [port](const char* from) {
    auto socket = std::make_unique<QSslSocket>();
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->bind(QHostAddress(QString::fromLatin1(from)));
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // The client's last handshake message goes out now: this thread waits on the next
    // connection, not in an event loop.
    if (socket->waitForEncrypted(20000)) socket->flush();
    return socket;
  };
  std::map<std::string, std::vector<std::unique_ptr<QSslSocket>>> held;
  for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
    SCOPED_TRACE(from);
    for (int i = 0; i < perAddress; ++i) {
      held[from].push_back(connectOne(from));
      ASSERT_TRUE(held[from].back()->isEncrypted()) << "connection " << i << ": " << held[from].back()->errorString().toStdString();
    }
    if (held.size() == 1) {
      std::unique_ptr<QSslSocket> over = connectOne(from);
      EXPECT_FALSE(over->isEncrypted()) << "one address took more than its share";
      EXPECT_TRUE(waitUntil([&] {
        return log.contains(QStringLiteral("Live view: refused 127.0.0.2: a connection over the %1 open at most from one address").arg(perAddress));
      }));
    }
  }
  waitUntil([] { return false; }, std::chrono::milliseconds(1100));  // the log's once a second
  std::unique_ptr<QSslSocket> over = connectOne("127.0.0.4");
  EXPECT_FALSE(over->isEncrypted()) << "the connection over the limit was taken";
  EXPECT_EQ(over->state(), QAbstractSocket::UnconnectedState);
  const QString refusal = QStringLiteral("Live view: refused 127.0.0.4: a connection over the %1 open at most").arg(limit);
  EXPECT_TRUE(waitUntil([&] { return log.contains(refusal); })) << log.join('\n').toStdString();
  for (const auto& [from, sockets] : held)
    for (const auto& socket : sockets) EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);

  held.erase("127.0.0.2");
  std::unique_ptr<ShareClient> viewer;
  EXPECT_TRUE(waitUntil([&] { return (viewer = join(share->ViewLink())) != nullptr; }))
      << "the places of closed connections do not come free";
}

TEST_F(LiveShareTest, AnIdleConnectionIsClosedWhileAViewerOnAStillPictureStays) {
  start();
  std::unique_ptr<ShareClient> viewer = join(share->ViewLink());
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(viewer->WaitForPictures(1));
  // The desk's picture stands still: once the page is told so, nothing goes either way on
  // the viewer's connection, from before the idle one below opens.
  stallUnit();
  ASSERT_TRUE(waitUntil([&] {
    for (const QJsonObject& text : viewer->texts)
      if (text.value(QStringLiteral("type")).toString() == QStringLiteral("state") && text.value(QStringLiteral("stale")).toBool())
        return true;
    return false;
  }));
  waitUntil([] { return false; }, std::chrono::seconds(2));  // the frame rate told as 0
  // A connection that says nothing after its handshake, as a browser's kept-alive one.
  QSslSocket idle;
  idle.setPeerVerifyMode(QSslSocket::VerifyNone);
  idle.connectToHostEncrypted(QStringLiteral("127.0.0.1"), static_cast<quint16>(QUrl(share->ViewLink()).port()));
  ASSERT_TRUE(idle.waitForEncrypted(20000)) << idle.errorString().toStdString();
  const auto bound = qx::share::ShareServer::kIdleConnection + std::chrono::seconds(5);
  EXPECT_TRUE(waitUntil([&] { return idle.state() == QAbstractSocket::UnconnectedState; }, bound))
      << "an idle connection was kept";
  EXPECT_FALSE(viewer->closed) << "a viewer's quiet connection was closed";
  EXPECT_EQ(share->ViewerCount(), 1);
}

TEST_F(LiveShareTest, AfterAStopAndAStartTheOldLinksAreDead) {
  ShareSettings settings;
  settings.allowControl = true;
  start(settings);
  const QString oldView = share->ViewLink();
  const QString oldControl = share->ControlLink();
  const QString fingerprint = share->CertificateFingerprint();
  std::unique_ptr<ShareClient> watching = join(oldView);
  ASSERT_TRUE(watching);
  share->Stop();
  EXPECT_FALSE(share->IsSharing());
  EXPECT_TRUE(watching->WaitForClose()) << "a viewer outlived the stop";
  EXPECT_EQ(share->ViewerCount(), 0);

  start(settings);
  EXPECT_EQ(share->CertificateFingerprint(), fingerprint) << "the certificate is the program's own, kept";
  EXPECT_NE(share->ViewLink(), oldView);
  EXPECT_NE(share->ControlLink(), oldControl);
  for (const QString& old : {oldView, oldControl}) {
    ShareClient client(share->CertificateFingerprint());
    ASSERT_TRUE(client.Open(share->ViewLink()));
    client.SendToken(ShareClient::TokenOf(old));
    EXPECT_EQ(client.WaitForText(QStringLiteral("refused"))->value("reason").toString(), QStringLiteral("token"));
  }
  EXPECT_TRUE(join(share->ViewLink()));
}

// A TLS connection of the test's own, from `from` (any loopback address: 127.0.0.2 stands
// for a second peer), saying what it is told and keeping what comes back.
class RawPeer {
 public:
  RawPeer(quint16 port, const QString& from = QStringLiteral("127.0.0.1")) {
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.bind(QHostAddress(from));
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
  }
  bool Encrypted() {
    return waitUntil([&] { return socket.isEncrypted() || socket.state() == QAbstractSocket::UnconnectedState; }) &&
           socket.isEncrypted();
  }
  // What came back until the server closed the connection (or the bound passed).
  QByteArray AnswerUntilClosed(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    waitUntil(
        [&] {
          answer += socket.readAll();
          return socket.state() == QAbstractSocket::UnconnectedState;
        },
        bound);
    answer += socket.readAll();
    return answer;
  }
  bool Closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }

  QSslSocket socket;
  QByteArray answer;
};

// What a peer may send before a WebSocket, and what it gets: the page's files and the
// upgrade by GET, nothing else; the answer comes at once and the connection closes
// without the server reading on.
TEST_F(LiveShareTest, RequestsOutsideWhatThePageAsksAreAnsweredAtOnceAndClosed) {
  start();
  const quint16 port = static_cast<quint16>(QUrl(share->ViewLink()).port());
  const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
  const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  struct Case {
    const char* what;
    QByteArray request;
    QByteArray status;
    bool ours = true;  // answered by the server, not by the WebSocket layer
  };
  const Case cases[] = {
      {"a POST", "POST / HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\nhi", "HTTP/1.1 405 "},
      {"a HEAD", "HEAD / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 405 "},
      {"a GET with a 256 MB body", "GET / HTTP/1.1\r\n" + host + "Content-Length: 268435456\r\n\r\n", "HTTP/1.1 413 "},
      {"a GET with a chunked body", "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 413 "},
      {"a head of 20 KiB", "GET / HTTP/1.1\r\n" + host + "X-Filler: " + QByteArray(20 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"the WebSocket's address without the upgrade", "GET /ws HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 400 "},
      {"an upgrade from another site's page",
       "GET /ws HTTP/1.1\r\n" + host + upgrade + "Origin: https://elsewhere.example\r\n\r\n", "HTTP/1.1 403 "},
      {"an upgrade without an origin", "GET /ws HTTP/1.1\r\n" + host + upgrade + "\r\n", "HTTP/1.1 403 "},
      {"no HTTP at all", "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400 "},
      {"a request line split by a bare LF", "GET /\nX HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 400 "},
      // Handed to the WebSocket layer, which closes it without a word.
      {"an upgrade without its key",
       "GET /ws HTTP/1.1\r\n" + host + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n" +
           "Origin: https://127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n",
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawPeer peer(port);
    ASSERT_TRUE(peer.Encrypted());
    peer.socket.write(c.request);
    const QByteArray answer = peer.AnswerUntilClosed();
    EXPECT_TRUE(answer.startsWith(c.status)) << answer.left(200).toStdString();
    if (c.ours) {
      EXPECT_TRUE(answer.contains("Connection: close\r\n"));
    }
    EXPECT_TRUE(peer.Closed()) << "the connection stayed open";
  }
  // The browser's own question for an icon has an answer.
  RawPeer icon(port);
  ASSERT_TRUE(icon.Encrypted());
  icon.socket.write("GET /favicon.ico HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  const QByteArray answer = icon.AnswerUntilClosed();
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.left(200).toStdString();
  EXPECT_TRUE(answer.contains("Content-Type: image/svg+xml\r\n"));
  EXPECT_TRUE(answer.contains("<svg"));
  EXPECT_TRUE(join(share->ViewLink())) << "a viewer no longer gets in";
}

// Peers that hold a place without finishing anything: a request dripped a byte at a time
// and a TCP connection that never starts its TLS handshake are cut off when their time
// runs out, while a viewer that came meanwhile watches on.
TEST_F(LiveShareTest, ADripAndAHandshakeNeverStartedAreCutOff) {
  start();
  const quint16 port = static_cast<quint16>(QUrl(share->ViewLink()).port());
  std::unique_ptr<ShareClient> viewer = join(share->ViewLink());
  ASSERT_TRUE(viewer);
  RawPeer drip(port);
  ASSERT_TRUE(drip.Encrypted());
  QTcpSocket silent;
  silent.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(silent.waitForConnected(20000));
  const QByteArray request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + QByteArray(200, 'a');
  int sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + qx::share::ShareServer::kRequestTimeout + std::chrono::seconds(5);
  const auto silentClosed = [&] { return silent.state() == QAbstractSocket::UnconnectedState; };
  // A byte every half second: always busy, never done (the head would take 100 s).
  while (std::chrono::steady_clock::now() < deadline && !(drip.Closed() && silentClosed())) {
    if (!drip.Closed()) {
      drip.socket.write(request.mid(sent++, 1));
      drip.socket.flush();
    }
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
  }
  const bool cut = drip.Closed() && silentClosed();
  EXPECT_TRUE(cut) << "drip " << (drip.Closed() ? "cut" : "kept") << ", silent "
                   << (silent.state() == QAbstractSocket::UnconnectedState ? "cut" : "kept");
  EXPECT_LT(sent, request.size()) << "the drip finished before its time ran out";
  EXPECT_FALSE(viewer->closed);
  EXPECT_TRUE(join(share->ViewLink()));
}

// Wrong tokens sent at once from one address wait their turns as wrong tokens in a row
// would: of sixteen, only those whose turn comes within the bound are looked at, the rest
// are turned away unchecked.
TEST_F(LiveShareTest, WrongTokensInParallelWaitTheirTurns) {
  start();
  const QString wrong = QStringLiteral("0123456789abcdef0123456789abcdef");
  std::vector<std::unique_ptr<ShareClient>> guessers;
  for (int i = 0; i < 16; ++i) {
    guessers.push_back(std::make_unique<ShareClient>(share->CertificateFingerprint()));
    ASSERT_TRUE(guessers.back()->Open(share->ViewLink()));
  }
  for (auto& guesser : guessers) guesser->SendToken(wrong);
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(guessers.begin(), guessers.end(), [](const auto& g) { return g->closed; });
  }, std::chrono::seconds(30)));
  const auto checked = std::count(log.begin(), log.end(), QStringLiteral("Live view: refused 127.0.0.1: a wrong token"));
  // Turns at 0, 0.25, 0.75, 1.75, 3.75 and 7.75 s; the next would come after 15 s.
  EXPECT_GE(checked, 1);
  EXPECT_LE(checked, 6) << "parallel attempts skipped the back-off";
  for (const auto& guesser : guessers)
    EXPECT_EQ(guesser->WaitForText(QStringLiteral("refused"))->value("reason").toString(), QStringLiteral("token"));
  // The right token from that address is looked at when its turn comes.
  EXPECT_TRUE(join(share->ViewLink())) << "after the guessing no viewer gets in";
}

// The page's files, each with the headers that keep a browser strict; anything else is
// not found, and says so with the same headers.
TEST_F(LiveShareTest, ThePageComesWithStrictHeaders) {
  start();
  QNetworkAccessManager network;
  struct Case {
    const char* path;
    int status;
    const char* type;
  };
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/page.css", 200, "text/css; charset=utf-8"},
      {"/page.js", 200, "text/javascript; charset=utf-8"},
      {"/picture_decoder.js", 200, "text/javascript; charset=utf-8"},
      {"/secret.txt", 404, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    QUrl url(share->ViewLink());
    url.setFragment(QString());
    url.setPath(QString::fromLatin1(c.path));
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    const QString fingerprint = share->CertificateFingerprint();
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, fingerprint](const QList<QSslError>&) {
      if (qx::share::Fingerprint(reply->sslConfiguration().peerCertificate()) == fingerprint) reply->ignoreSslErrors();
    });
    ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
    if (c.type) {
      EXPECT_EQ(reply->rawHeader("Content-Type"), QByteArray(c.type));
    }
    const QByteArray policy = reply->rawHeader("Content-Security-Policy");
    EXPECT_TRUE(policy.startsWith("default-src 'self'")) << policy.toStdString();
    EXPECT_FALSE(policy.contains("unsafe")) << policy.toStdString();
    EXPECT_EQ(reply->rawHeader("Referrer-Policy"), QByteArray("no-referrer"));
    EXPECT_EQ(reply->rawHeader("Cache-Control"), QByteArray("no-store"));
    EXPECT_EQ(reply->rawHeader("X-Content-Type-Options"), QByteArray("nosniff"));
    // Nothing inline for the policy to refuse, nothing fetched from elsewhere.
    const QByteArray body = reply->readAll();
    for (const char* banned : {"<style", "style=", "<script>", "javascript:", "http://", "https://", "//cdn"})
      EXPECT_FALSE(body.contains(banned)) << c.path << " holds " << banned;
    delete reply;
  }
}

TEST_F(LiveShareTest, PlainHttpOnThePortGetsNoPage) {
  start();
  QTcpSocket plain;
  plain.connectToHost(QHostAddress::LocalHost, QUrl(share->ViewLink()).port());
  ASSERT_TRUE(plain.waitForConnected(20000));
  plain.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  QByteArray answer;
  ASSERT_TRUE(waitUntil([&] {
    answer += plain.readAll();
    return plain.state() == QAbstractSocket::UnconnectedState;
  }));
  answer += plain.readAll();
  EXPECT_FALSE(answer.contains("HTTP/")) << answer.toStdString();
  EXPECT_FALSE(answer.contains("<!DOCTYPE")) << answer.toStdString();
}

TEST_F(LiveShareTest, WhatCannotBeListenedOnIsAPlainError) {
  QTcpServer busy;
  ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    QString address;
    quint16 port;
    QString certificate;
    QString says;
  };
  const Case cases[] = {
      {"localhost", 0, {}, "'localhost' is not an IP address"},
      {"192.168.1.300", 0, {}, "'192.168.1.300' is not an IP address"},
      {"", 0, {}, "'' is not an IP address"},
      {"127.0.0.1", busy.serverPort(), {}, QStringLiteral("cannot listen on 127.0.0.1 port %1").arg(busy.serverPort())},
      {"127.0.0.1", 0, dir.filePath("none.pem"), "cannot read " + dir.filePath("none.pem")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says.toStdString());
    ShareSettings settings;
    settings.address = c.address;
    settings.port = c.port != 0 ? c.port : FreePort();
    settings.certificateFile = c.certificate;
    settings.keyFile = c.certificate;
    QString error;
    EXPECT_FALSE(share->Start(settings, &error));
    EXPECT_TRUE(error.startsWith(c.says)) << error.toStdString();
    EXPECT_FALSE(share->IsSharing());
    EXPECT_TRUE(share->ViewLink().isEmpty());
  }
}

// The page follows the desk's interface language: the viewers hear of a switch with the
// page's texts in the new language, and a viewer that comes later starts in it.
TEST_F(LiveShareTest, ThePageFollowsTheDesksLanguage) {
  start();
  std::unique_ptr<ShareClient> early = join(share->ViewLink());
  ASSERT_TRUE(early);
  EXPECT_EQ(early->WaitForText("hello")->value("language").toString(), QStringLiteral("en"));
  const QJsonObject russian{{"Live", QString::fromUtf16(u"В эфире")}};
  const int seen = early->texts.size();
  share->SetLanguage(QStringLiteral("ru"), russian);
  const std::optional<QJsonObject> state = early->WaitForText(QStringLiteral("state"), seen);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->value("language").toString(), QStringLiteral("ru"));
  EXPECT_EQ(state->value("texts").toObject(), russian);

  std::unique_ptr<ShareClient> late = join(share->ViewLink());
  ASSERT_TRUE(late);
  const QJsonObject hello = *late->WaitForText(QStringLiteral("hello"));
  EXPECT_EQ(hello.value("language").toString(), QStringLiteral("ru"));
  EXPECT_EQ(hello.value("texts").toObject(), russian);
}

// The operator holds the desk's own picture ("Dinamic View" unticked): the page is told,
// and told again when it follows the unit again; the pictures keep coming meanwhile.
TEST_F(LiveShareTest, ADeskHoldingItsPictureIsSaidOnThePage) {
  start();
  std::unique_ptr<ShareClient> viewer = join(share->ViewLink());
  ASSERT_TRUE(viewer);
  const std::optional<QJsonObject> first = viewer->WaitForText(QStringLiteral("state"));
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->value("held").toBool());
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held);
    const int seen = viewer->texts.size();
    share->SetDeskHeld(held);
    std::optional<QJsonObject> state;
    ASSERT_TRUE(waitUntil([&] {
      for (int i = seen; i < viewer->texts.size(); ++i)
        if (viewer->texts[i].value("type") == QStringLiteral("state") && viewer->texts[i].value("held").toBool() == held)
          state = viewer->texts[i];
      return state.has_value();
    })) << "the page was not told";
  }
}

// The program's own certificate outlives the program: a later LiveShare, with the same
// configuration folder, shows the same fingerprint, and its key is the user's alone.
TEST_F(LiveShareTest, TheOwnCertificateIsKeptAcrossLifetimes) {
  start();
  const QString fingerprint = share->CertificateFingerprint();
  share.reset();
  share = std::make_unique<LiveShare>(*session);
  start();
  EXPECT_EQ(share->CertificateFingerprint(), fingerprint);
  const QString folder = qx::share::OwnIdentityFolder();
  EXPECT_TRUE(folder.startsWith(gConfig->dir.path())) << folder.toStdString();
  struct stat key {};
  ASSERT_EQ(::stat(QFile::encodeName(folder + "/live-view-key.pem").constData(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
}

// A recorded inspection reviewed together: the page carries the desk's replay mark, the
// capture's file name and the recorded time of the screen on show.
TEST(LiveShareReplay, ThePageCarriesTheReplayMark) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  std::vector<qx::record::test::Screen> screens;
  const std::int64_t times[] = {0, 400'000, 1'100'000};
  for (std::uint32_t n = 0; n < 3; ++n)
    screens.push_back({qx::sim::encodeScreen(qx::sim::composeTypicalScreen(n)), times[n]});
  const QString path = folder.filePath(QStringLiteral("inspection.qxcap"));
  ASSERT_EQ(qx::record::test::WriteCapture(path, screens, 5'000'000), "");
  qx::record::CaptureError error;
  qx::session::Platform platform = qx::app::makeReplayPlatform(path.toStdString(), false, &error);
  ASSERT_TRUE(platform.playback) << error.text();
  qx::session::LinkSession session(std::move(platform));
  LiveShare share(session);
  ShareSettings settings;
  settings.port = FreePort();
  QString why;
  ASSERT_TRUE(share.Start(settings, &why)) << why.toStdString();
  session.Link().WMDeviceChange(qx::kDevNodesChanged);

  ShareClient viewer(share.CertificateFingerprint());
  ASSERT_TRUE(viewer.Open(share.ViewLink()));
  viewer.SendToken(ShareClient::TokenOf(share.ViewLink()));
  EXPECT_TRUE(waitUntil([&] {
    for (const QJsonObject& text : viewer.texts)
      if (text.value("replay").toString() == QStringLiteral("inspection.qxcap, 00:00:01")) return true;
    return viewer.closed;
  })) << "no state carried the replay mark";
  share.Stop();
}

}  // namespace
