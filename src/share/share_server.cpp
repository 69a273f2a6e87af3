#include "share/share_server.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

#include "share/http_request.h"
#include "share/picture_mailbox.h"

Q_LOGGING_CATEGORY(lcShare, "qx.share")

namespace qx::share {

namespace {

// The page's files: the path a browser asks for, the resource and its type. Nothing else
// is served. Browsers ask for /favicon.ico by themselves; it is the program's icon.
struct PageFileSource {
  const char* path;
  const char* resource;
  const char* type;
};
constexpr PageFileSource kPageFiles[] = {
    {"/", ":/share/index.html", "text/html; charset=utf-8"},
    {"/page.css", ":/share/page.css", "text/css; charset=utf-8"},
    {"/page.js", ":/share/page.js", "text/javascript; charset=utf-8"},
    {"/picture_decoder.js", ":/share/picture_decoder.js", "text/javascript; charset=utf-8"},
    {"/favicon.svg", ":/share/favicon.svg", "image/svg+xml"},
    {"/favicon.ico", ":/share/favicon.svg", "image/svg+xml"},
};

// Answers not yet sent on a connection, beyond which no further request on it is read.
constexpr qint64 kMaxUnsentAnswers = 64 * 1024;

// A page message is a few dozen bytes; nothing larger is read.
constexpr quint64 kMaxPageMessage = 1024;

QString AddressText(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : address.toString();
}

bool SameAddress(const QHostAddress& a, const QHostAddress& b) {
  return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

QHostAddress PeerOf(qintptr descriptor) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  return QHostAddress(reinterpret_cast<const sockaddr*>(&peer));
}

// A listener that gives every accepted connection to the server, which decides whether
// to take it before its handshake costs anything.
class Listener : public QTcpServer {
 public:
  Listener(std::function<void(qintptr)> take, QObject* parent) : QTcpServer(parent), take_(std::move(take)) {}

 protected:
  void incomingConnection(qintptr descriptor) override { take_(descriptor); }

 private:
  std::function<void(qintptr)> take_;
};

}  // namespace

struct ShareServer::Connection {
  enum class Stage {
    Handshake,  // TLS, from the accept
    Waiting,    // between requests: nothing of the next one has come
    Reading,    // a request's head is coming
    Closing,    // answered for the last time; the peer may read it, then it is cut
    Upgrading,  // handed to the WebSocket layer, which owns it now
  };
  QPointer<QSslSocket> socket;
  QHostAddress peer;
  quint16 peerPort = 0;
  Stage stage = Stage::Handshake;
  TimePoint since{};       // when the stage began
  TimePoint lastActive{};  // when a byte last went either way
};

struct ShareServer::Viewer {
  QWebSocket* socket = nullptr;
  QString address;
  QHostAddress peer;
  Phase phase = Phase::AwaitingToken;
  bool closing = false;
  bool control = false;
  TimePoint since{};  // when it connected
  ViewerPacing pacing;
  // The picture the page shows (acknowledged), and the one on its way to it.
  std::shared_ptr<const Picture> shown;
  std::shared_ptr<const Picture> inFlight;
  KeyPace pace;
  TimePoint lastTooFast{};
};

ShareServer::ShareServer(PictureMailbox& mailbox, std::atomic<int>& keysWaiting)
    : mailbox_(mailbox), keysWaiting_(keysWaiting) {}

ShareServer::~ShareServer() {
  mailbox_.SetWatched(false);
  for (auto& viewer : viewers_) {
    viewer->socket->disconnect(this);
    viewer->socket->abort();
  }
  for (auto& connection : connections_)
    if (connection->socket) {
      connection->socket->disconnect(this);
      connection->socket->abort();
    }
}

bool ShareServer::Listen(const ServerSettings& settings, quint16* boundPort, QString* error) {
  settings_ = settings;
  tls_ = QSslConfiguration::defaultConfiguration();
  tls_.setLocalCertificate(settings.identity.certificate);
  tls_.setPrivateKey(settings.identity.key);
  tls_.setProtocol(QSsl::TlsV1_2OrLater);
  tls_.setPeerVerifyMode(QSslSocket::VerifyNone);
  routePage();
  quint16 port = settings.port;
  for (const auto& [addresses, optional] : {std::pair{settings.addresses, false}, std::pair{settings.optionalAddresses, true}}) {
    for (const QHostAddress& address : addresses) {
      if (!listenOn(address, port, optional, error)) {
        qDeleteAll(listeners_);
        listeners_.clear();
        return false;
      }
      if (!listeners_.isEmpty()) port = listeners_.back()->serverPort();
    }
  }
  *boundPort = port;
  // TLS is done by the time a connection is handed over: the WebSocket layer sees plain
  // bytes. Its own handshake bound is the server's.
  upgrader_ = new QWebSocketServer(QStringLiteral("qx4470"), QWebSocketServer::NonSecureMode, this);
  upgrader_->setHandshakeTimeout(std::chrono::milliseconds(kHandshakeTimeout));
  connect(upgrader_, &QWebSocketServer::newConnection, this, &ShareServer::takeWebSockets);
  housekeeping_ = new QTimer(this);
  housekeeping_->setInterval(std::chrono::seconds(1));
  connect(housekeeping_, &QTimer::timeout, this, &ShareServer::keepHouse);
  housekeeping_->start();
  return true;
}

bool ShareServer::listenOn(const QHostAddress& address, quint16 port, bool optional, QString* error) {
  auto* listener = new Listener([this](qintptr descriptor) { takeConnection(descriptor); }, this);
  if (!listener->listen(address, port)) {
    // A system without IPv6 has no ::1; loopback is then 127.0.0.1 alone.
    if (optional && listener->serverError() == QAbstractSocket::SocketAddressNotAvailableError) {
      delete listener;
      return true;
    }
    *error = QStringLiteral("cannot listen on %1 port %2: %3").arg(AddressText(address)).arg(port).arg(listener->errorString());
    delete listener;
    return false;
  }
  listeners_.append(listener);
  return true;
}

void ShareServer::routePage() {
  for (const PageFileSource& file : kPageFiles) {
    QFile resource(QString::fromLatin1(file.resource));
    if (!resource.open(QIODevice::ReadOnly)) {
      qCWarning(lcShare, "the page's file %s is missing from the program", file.resource);
      continue;
    }
    files_[QByteArray(file.path)] = PageFile{QByteArray(file.type), resource.readAll()};
  }
}

void ShareServer::forgetGoneConnections() {
  std::erase_if(connections_, [](const auto& connection) { return connection->socket.isNull(); });
}

int ShareServer::openFrom(const QHostAddress& peer) const {
  int count = 0;
  for (const auto& connection : connections_) count += connection->socket && SameAddress(connection->peer, peer);
  for (const auto& viewer : viewers_) count += SameAddress(viewer->peer, peer);
  return count;
}

void ShareServer::sayRefusedConnection(const QHostAddress& peer, const QString& why) {
  // Said once a second at most: a peer that keeps connecting must not flood the log.
  const TimePoint now = std::chrono::steady_clock::now();
  if (now - lastFullSaid_ < std::chrono::seconds(1)) return;
  lastFullSaid_ = now;
  emit Refused(AddressText(peer), why);
}

bool ShareServer::mayTake(const QHostAddress& peer) {
  forgetGoneConnections();
  if (static_cast<int>(connections_.size() + viewers_.size()) >= MaxConnections()) {
    sayRefusedConnection(peer, QStringLiteral("a connection over the %1 open at most").arg(MaxConnections()));
    return false;
  }
  if (openFrom(peer) >= MaxConnectionsAnAddress()) {
    sayRefusedConnection(peer, QStringLiteral("a connection over the %1 open at most from one address").arg(MaxConnectionsAnAddress()));
    return false;
  }
  return true;
}

void ShareServer::takeConnection(qintptr descriptor) {
  const QHostAddress peer = PeerOf(descriptor);
  if (!mayTake(peer)) {
    ::close(static_cast<int>(descriptor));
    return;
  }
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    ::close(static_cast<int>(descriptor));
    delete socket;
    return;
  }
  // A request's head is looked at in the socket's buffer: the buffer holds one head at
  // most, and what a peer sends beyond it waits in the kernel, never in the program.
  socket->setReadBufferSize(kMaxRequestHead);
  socket->setSslConfiguration(tls_);
  const TimePoint now = std::chrono::steady_clock::now();
  auto connection = std::make_unique<Connection>();
  connection->socket = socket;
  connection->peer = peer;
  connection->peerPort = socket->peerPort();
  connection->since = connection->lastActive = now;
  connections_.push_back(std::move(connection));
  connect(socket, &QSslSocket::encrypted, this, [this, socket] {
    if (Connection* c = connectionOf(socket)) {
      c->stage = Connection::Stage::Waiting;
      c->since = c->lastActive = std::chrono::steady_clock::now();
      serve(socket);
    }
  });
  connect(socket, &QIODevice::readyRead, this, [this, socket] { serve(socket); });
  connect(socket, &QIODevice::bytesWritten, this, [this, socket] {
    Connection* c = connectionOf(socket);
    if (!c) return;
    c->lastActive = std::chrono::steady_clock::now();
    serve(socket);
  });
  connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { release(socket); });
  connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] {
    if (socket->state() == QAbstractSocket::UnconnectedState) release(socket);
  });
  socket->startServerEncryption();
}

ShareServer::Connection* ShareServer::connectionOf(const QSslSocket* socket) {
  for (auto& connection : connections_)
    if (connection->socket == socket) return connection.get();
  return nullptr;
}

// One pass over what the socket holds: each whole request is answered in turn; a head
// still coming waits for more (or its deadline).
void ShareServer::serve(QSslSocket* socket) {
  Connection* connection = connectionOf(socket);
  if (!connection) return;
  const TimePoint now = std::chrono::steady_clock::now();
  while (connection->stage == Connection::Stage::Waiting || connection->stage == Connection::Stage::Reading) {
    // A peer that asks without reading the answers is asked to wait: pipelined requests
    // could otherwise pile up answers without bound. Taken up again as answers go out.
    if (socket->bytesToWrite() + socket->encryptedBytesToWrite() > kMaxUnsentAnswers) return;
    const QByteArray buffered = socket->peek(std::min<qint64>(socket->bytesAvailable(), kMaxRequestHead));
    if (buffered.isEmpty()) return;
    connection->lastActive = now;
    if (connection->stage == Connection::Stage::Waiting) {
      connection->stage = Connection::Stage::Reading;
      connection->since = now;
    }
    const RequestHead head = ReadRequestHead(buffered);
    if (head.status == RequestHead::Status::Incomplete) return;
    const RequestAnswer answer = AnswerFor(head);
    switch (answer.kind) {
      case RequestAnswer::Kind::Upgrade:
        return handOver(*connection);
      case RequestAnswer::Kind::Refuse:
        return refuseRequest(*connection, answer.status);
      case RequestAnswer::Kind::File:
        socket->skip(head.length);
        serveFile(*connection, answer.path, answer.keepAlive);
        break;
    }
  }
}

void ShareServer::serveFile(Connection& connection, const QByteArray& path, bool keepAlive) {
  const auto found = files_.find(path);
  if (found == files_.end()) {
    const QByteArray body("404 Not Found\n");
    connection.socket->write(ResponseHead(404, "text/plain; charset=utf-8", body.size(), keepAlive) + body);
  } else {
    connection.socket->write(ResponseHead(200, found->second.type, found->second.body.size(), keepAlive));
    connection.socket->write(found->second.body);
  }
  if (!keepAlive) return closeAfterWriting(connection);
  connection.stage = Connection::Stage::Waiting;
  connection.since = std::chrono::steady_clock::now();
}

void ShareServer::refuseRequest(Connection& connection, int status) {
  connection.socket->write(RefusalResponse(status));
  closeAfterWriting(connection);
}

// Nothing more is read: what the peer sends after its head (a body, the rest of a head too
// large) stays unread. Once the answer is out the program's half is shut, so that the peer
// reads the answer before anything is cut, and the connection goes at the peer's close or
// after kLinger.
void ShareServer::closeAfterWriting(Connection& connection) {
  connection.stage = Connection::Stage::Closing;
  connection.since = std::chrono::steady_clock::now();
  QSslSocket* socket = connection.socket;
  const auto shutWhenWritten = [socket] {
    if (socket->bytesToWrite() == 0 && socket->encryptedBytesToWrite() == 0)
      ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
  };
  socket->flush();
  shutWhenWritten();
  connect(socket, &QSslSocket::encryptedBytesWritten, this, shutWhenWritten);
}

// The WebSocket layer reads the upgrade's head itself: it is handed over unread. From here
// on the connection is the layer's, whose QWebSocket later owns and deletes the socket and
// drops every connection to its signals on the way: nothing of this server may wait on one.
void ShareServer::handOver(Connection& connection) {
  QSslSocket* socket = connection.socket;
  socket->disconnect(this);
  connection.stage = Connection::Stage::Upgrading;
  connection.since = std::chrono::steady_clock::now();
  upgrader_->handleConnection(socket);
}

void ShareServer::release(QSslSocket* socket) {
  const auto found = std::find_if(connections_.begin(), connections_.end(),
                                  [socket](const auto& connection) { return connection->socket == socket; });
  if (found == connections_.end() || (*found)->stage == Connection::Stage::Upgrading) return;
  connections_.erase(found);
  socket->disconnect(this);
  socket->deleteLater();
}

void ShareServer::closeOverdueConnections(TimePoint now) {
  forgetGoneConnections();
  std::vector<QPointer<QSslSocket>> overdue;
  for (const auto& connection : connections_) {
    const auto since = now - connection->since;
    bool late = false;
    switch (connection->stage) {
      case Connection::Stage::Handshake:
      case Connection::Stage::Upgrading:
        late = since >= kHandshakeTimeout;
        break;
      case Connection::Stage::Waiting:
        late = now - connection->lastActive >= kIdleConnection;
        break;
      case Connection::Stage::Reading:
        late = since >= kRequestTimeout;
        break;
      case Connection::Stage::Closing:
        late = since >= kLinger;
        break;
    }
    if (late) overdue.push_back(connection->socket);
  }
  for (const QPointer<QSslSocket>& socket : overdue) {
    if (!socket) continue;
    Connection* connection = connectionOf(socket);
    if (connection && connection->stage == Connection::Stage::Upgrading) {
      // The WebSocket layer never made a WebSocket of it: it is the server's again to end.
      std::erase_if(connections_, [&](const auto& c) { return c.get() == connection; });
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->abort();
    release(socket);
  }
}

void ShareServer::takeWebSockets() {
  while (upgrader_->hasPendingConnections()) {
    QWebSocket* socket = upgrader_->nextPendingConnection();
    if (!socket) break;
    socket->setParent(this);
    // Its connection leaves the table: the WebSocket is a viewer now, counted as one.
    std::erase_if(connections_, [socket](const auto& connection) {
      return connection->stage == Connection::Stage::Upgrading &&
             (!connection->socket || (connection->peerPort == socket->peerPort() &&
                                      SameAddress(connection->peer, socket->peerAddress())));
    });
    if (countIn(Phase::AwaitingToken) + countIn(Phase::Checking) >= MaxWaiting()) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto viewer = std::make_unique<Viewer>();
    viewer->socket = socket;
    viewer->socket->setMaxAllowedIncomingMessageSize(kMaxPageMessage);
    viewer->socket->setMaxAllowedIncomingFrameSize(kMaxPageMessage);
    viewer->peer = viewer->socket->peerAddress();
    viewer->address = AddressText(viewer->peer);
    viewer->since = std::chrono::steady_clock::now();
    QWebSocket* raw = viewer->socket;
    connect(raw, &QWebSocket::textMessageReceived, this, [this, raw](const QString& text) {
      if (Viewer* v = viewerOf(raw)) onText(*v, text);
    });
    connect(raw, &QWebSocket::binaryMessageReceived, this, [this, raw](const QByteArray&) {
      if (Viewer* v = viewerOf(raw)) refuse(*v, "message", QStringLiteral("a binary message"));
    });
    connect(raw, &QWebSocket::disconnected, this, [this, raw] { forget(raw); });
    viewers_.push_back(std::move(viewer));
  }
}

ShareServer::Viewer* ShareServer::viewerOf(QWebSocket* socket) {
  for (auto& viewer : viewers_)
    if (viewer->socket == socket) return viewer->closing ? nullptr : viewer.get();
  return nullptr;
}

int ShareServer::countIn(Phase phase) const {
  int count = 0;
  for (const auto& viewer : viewers_) count += viewer->phase == phase && !viewer->closing;
  return count;
}

int ShareServer::ViewerCount() const { return countIn(Phase::Watching); }

void ShareServer::onText(Viewer& viewer, const QString& text) {
  const PageMessage message = ParsePageMessage(text);
  switch (viewer.phase) {
    case Phase::AwaitingToken:
      if (message.kind != PageMessage::Kind::Token) {
        backoff_.Fail(viewer.peer, std::chrono::steady_clock::now());
        return refuse(viewer, "token", QStringLiteral("no token"));
      }
      {
        // Booked, not just looked up: attempts made at once from one address wait their
        // turns as attempts one after another would.
        const auto wait = backoff_.Book(viewer.peer, std::chrono::steady_clock::now());
        if (wait.count() == 0) return checkToken(viewer, message.token);
        if (wait > FailureBackoff::kLongestDelay)
          return refuse(viewer, "token", QStringLiteral("a token while wrong ones from that address are still waiting"));
        viewer.phase = Phase::Checking;
        QWebSocket* raw = viewer.socket;
        const QString token = message.token;
        QTimer::singleShot(wait, raw, [this, raw, token] {
          if (Viewer* v = viewerOf(raw)) checkToken(*v, token);
        });
      }
      return;
    case Phase::Checking:
      return refuse(viewer, "message", QStringLiteral("a message before its token was checked"));
    case Phase::Watching:
      break;
  }
  switch (message.kind) {
    case PageMessage::Kind::Ack:
      return onAck(viewer, message.sequence);
    case PageMessage::Kind::Resync:
      viewer.pacing.Resync();
      viewer.inFlight.reset();
      return sendPicture(viewer);
    case PageMessage::Kind::Key:
      return onKey(viewer, message.key);
    case PageMessage::Kind::Token:
    case PageMessage::Kind::Unknown:
      return refuse(viewer, "message", QStringLiteral("a message the live view does not take"));
  }
}

void ShareServer::checkToken(Viewer& viewer, const QString& token) {
  if (SameToken(token, settings_.tokens.view)) return admit(viewer, false);
  if (settings_.allowControl && SameToken(token, settings_.tokens.control)) return admit(viewer, true);
  backoff_.Fail(viewer.peer, std::chrono::steady_clock::now());
  refuse(viewer, "token", token.isEmpty() ? QStringLiteral("no token") : QStringLiteral("a wrong token"));
}

int ShareServer::countWatching(bool control) const {
  int count = 0;
  for (const auto& viewer : viewers_) count += viewer->phase == Phase::Watching && !viewer->closing && viewer->control == control;
  return count;
}

void ShareServer::admit(Viewer& viewer, bool control) {
  // View links fill the viewers' places; a control link may also take the place kept for it.
  const bool full = control ? countIn(Phase::Watching) >= settings_.maxViewers + kControlPlaces
                            : countWatching(false) >= settings_.maxViewers;
  if (full) return refuse(viewer, "full", QStringLiteral("the live view has its %1 viewers").arg(settings_.maxViewers));
  viewer.phase = Phase::Watching;
  viewer.control = control;
  viewer.socket->sendTextMessage(QString::fromUtf8(HelloMessage(control, settings_.state)));
  viewer.socket->sendTextMessage(QString::fromUtf8(StateMessage(settings_.state, false)));
  countViewers();
  // The desk's newest picture, which waited in the mailbox while nobody watched.
  TakePicture();
  sendPicture(viewer);
  emit Joined(viewer.address, control);
}

void ShareServer::countViewers() {
  const int count = ViewerCount();
  if (count == lastCount_) return;
  mailbox_.SetWatched(count > 0);
  emit ViewerCountChanged(lastCount_ = count);
}

void ShareServer::onAck(Viewer& viewer, std::uint32_t sequence) {
  // An acknowledgement of a picture given up (or never sent) changes nothing.
  if (!viewer.pacing.Acknowledged(sequence)) return;
  viewer.shown = std::move(viewer.inFlight);
  viewer.inFlight.reset();
  sendPicture(viewer);
}

void ShareServer::onKey(Viewer& viewer, long long key) {
  const InstrumentKey* known = FindInstrumentKey(key);
  const QString name = known ? QString::fromLatin1(known->name) : QString::number(key);
  if (!viewer.control) return refuse(viewer, "message", QStringLiteral("key %1 from a view link").arg(name));
  if (!known) return refuse(viewer, "message", QStringLiteral("key %1, which the instrument does not have").arg(name));
  const TimePoint now = std::chrono::steady_clock::now();
  if (viewer.pace.Allow(now) && keysWaiting_.load() < kMaxKeysWaiting) {
    ++keysWaiting_;
    emit KeyPressed(known->bit, viewer.address);
  } else if (now - viewer.lastTooFast >= std::chrono::seconds(1)) {
    // Said once a second at most: a page that keeps sending must not flood the log.
    viewer.lastTooFast = now;
    emit Refused(viewer.address, QStringLiteral("key %1: faster than a person presses keys").arg(name));
  }
}

void ShareServer::TakePicture() {
  auto picture = std::make_shared<Picture>();
  if (!mailbox_.Take(*picture)) return;
  picture_ = std::move(picture);
  ++sequence_;
  encodings_.clear();
  for (auto& viewer : viewers_)
    if (viewer->phase == Phase::Watching && !viewer->closing) sendPicture(*viewer);
}

const QByteArray& ShareServer::encoded(long long base, const Picture* basePicture) {
  auto found = encodings_.find(base);
  if (found != encodings_.end()) return found->second;
  const std::vector<std::uint8_t> bytes = EncodePicture(sequence_, basePicture, *picture_);
  return encodings_
      .emplace(base, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())))
      .first->second;
}

void ShareServer::sendPicture(Viewer& viewer) {
  if (!picture_ || viewer.closing) return;
  const TimePoint now = std::chrono::steady_clock::now();
  const std::optional<ViewerPacing::Due> due =
      viewer.pacing.Next(sequence_, viewer.socket->bytesToWrite() > kMaxUnsentBytes, now);
  if (!due) return;
  // -1 stands for the whole picture: a long long, so that no sequence can meet it.
  const bool whole = due->form == ViewerPacing::Form::Whole;
  viewer.socket->sendBinaryMessage(
      encoded(whole ? -1LL : static_cast<long long>(due->base), whole ? nullptr : viewer.shown.get()));
  // Out to the kernel now, in this pass: left to the socket, the write waits for a pass
  // of its own, and the thread wakes once more for every picture of every viewer.
  viewer.socket->flush();
  viewer.inFlight = picture_;
  viewer.pacing.Sent(sequence_, now);
}

void ShareServer::SetState(const DeskState& state) {
  if (state == settings_.state) return;
  const bool textsChanged = state.language != settings_.state.language || state.texts != settings_.state.texts;
  settings_.state = state;
  const QString message = QString::fromUtf8(StateMessage(state, textsChanged));
  for (auto& viewer : viewers_)
    if (viewer->phase == Phase::Watching && !viewer->closing) viewer->socket->sendTextMessage(message);
}

void ShareServer::refuse(Viewer& viewer, const char* reason, const QString& why) {
  emit Refused(viewer.address, why);
  viewer.socket->sendTextMessage(QString::fromUtf8(RefusedMessage(reason)));
  drop(viewer);
}

void ShareServer::drop(Viewer& viewer) {
  if (viewer.closing) return;
  const bool wasWatching = viewer.phase == Phase::Watching;
  viewer.closing = true;
  if (wasWatching) {
    emit Left(viewer.address);
    countViewers();
  }
  QWebSocket* socket = viewer.socket;
  // A peer that never answers the close is cut off.
  QTimer::singleShot(std::chrono::seconds(2), socket, [socket] { socket->abort(); });
  socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
}

void ShareServer::forget(QWebSocket* socket) {
  Viewer* viewer = nullptr;
  for (auto& v : viewers_)
    if (v->socket == socket) viewer = v.get();
  if (!viewer) return;
  if (!viewer->closing) {
    viewer->closing = true;
    if (viewer->phase == Phase::Watching) {
      emit Left(viewer->address);
      countViewers();
    }
  }
  socket->disconnect(this);
  // Taken out of the list later: callers up the stack may still hold the viewer.
  QMetaObject::invokeMethod(
      this,
      [this, socket] {
        std::erase_if(viewers_, [socket](const auto& v) { return v->socket == socket; });
        socket->deleteLater();
      },
      Qt::QueuedConnection);
}

void ShareServer::keepHouse() {
  const TimePoint now = std::chrono::steady_clock::now();
  closeOverdueConnections(now);
  std::vector<Viewer*> late;
  for (auto& viewer : viewers_) {
    if (viewer->closing) continue;
    if (viewer->phase == Phase::AwaitingToken && now - viewer->since >= kTokenTimeout) {
      late.push_back(viewer.get());
    } else if (viewer->phase == Phase::Watching) {
      // Given up, the picture in flight may have been lost: the next is whole.
      if (viewer->pacing.GiveUpOverdue(now)) viewer->inFlight.reset();
      // Also finds out whether a full connection has drained while no picture came.
      sendPicture(*viewer);
      if (viewer->pacing.Stuck(now)) drop(*viewer);
    }
  }
  for (Viewer* viewer : late) {
    backoff_.Fail(viewer->peer, now);
    refuse(*viewer, "token", QStringLiteral("no token"));
  }
}

}  // namespace qx::share
