#include "share/share_server.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

#include "share/picture_mailbox.h"

Q_LOGGING_CATEGORY(lcShare, "qx.share")

namespace qx::share {

namespace {

// The page's files: the path a browser asks for, the resource and its type. Nothing else
// is served.
struct PageFile {
  const char* path;
  const char* resource;
  const char* type;
};
constexpr PageFile kPageFiles[] = {
    {"/", ":/share/index.html", "text/html; charset=utf-8"},
    {"/page.css", ":/share/page.css", "text/css; charset=utf-8"},
    {"/page.js", ":/share/page.js", "text/javascript; charset=utf-8"},
    {"/picture_decoder.js", ":/share/picture_decoder.js", "text/javascript; charset=utf-8"},
};

// The page runs only its own script and style, draws on a canvas and opens a WebSocket
// to where it came from; it may not be framed, and it sends no referrer.
const QByteArray kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A page message is a few dozen bytes; nothing larger is read.
constexpr quint64 kMaxPageMessage = 1024;

// The HTTP server's own debug lines name each request; none of it may reach a log, in
// case a browser ever sends more than it should.
QLoggingCategory::CategoryFilter gEarlierFilter = nullptr;
void QuietHttpServer(QLoggingCategory* category) {
  if (gEarlierFilter) gEarlierFilter(category);
  if (qstrncmp(category->categoryName(), "qt.httpserver", 13) == 0) {
    category->setEnabled(QtDebugMsg, false);
    category->setEnabled(QtInfoMsg, false);
  }
}
void KeepHttpServerQuiet() {
  static std::once_flag once;
  std::call_once(once, [] { gEarlierFilter = QLoggingCategory::installFilter(QuietHttpServer); });
}

QString AddressText(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : address.toString();
}

QHostAddress PeerOf(qintptr descriptor) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  return QHostAddress(reinterpret_cast<const sockaddr*>(&peer));
}

// A TLS listener that asks before it takes a connection: one it may not take is closed
// before its handshake costs anything.
class CappedTlsServer : public QSslServer {
 public:
  CappedTlsServer(std::function<bool(const QHostAddress&)> mayTake, QObject* parent)
      : QSslServer(parent), mayTake_(std::move(mayTake)) {}

 protected:
  void incomingConnection(qintptr descriptor) override {
    if (!mayTake_(PeerOf(descriptor))) {
      ::close(static_cast<int>(descriptor));
      return;
    }
    QSslServer::incomingConnection(descriptor);
  }

 private:
  std::function<bool(const QHostAddress&)> mayTake_;
};

}  // namespace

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
    : mailbox_(mailbox), keysWaiting_(keysWaiting) {
  KeepHttpServerQuiet();
}

ShareServer::~ShareServer() {
  mailbox_.SetWatched(false);
  for (auto& viewer : viewers_) {
    viewer->socket->disconnect(this);
    viewer->socket->abort();
  }
}

bool ShareServer::Listen(const ServerSettings& settings, quint16* boundPort, QString* error) {
  settings_ = settings;
  http_ = new QHttpServer(this);
  routePage();
  quint16 port = settings.port;
  for (const auto& [addresses, optional] : {std::pair{settings.addresses, false}, std::pair{settings.optionalAddresses, true}}) {
    for (const QHostAddress& address : addresses) {
      if (!listenOn(address, port, optional, error)) {
        qDeleteAll(listeners_);
        listeners_.clear();
        delete http_;
        http_ = nullptr;
        return false;
      }
      if (!listeners_.isEmpty()) port = listeners_.back()->serverPort();
    }
  }
  *boundPort = port;
  connect(http_, &QHttpServer::newWebSocketConnection, this, &ShareServer::takeWebSockets);
  housekeeping_ = new QTimer(this);
  housekeeping_->setInterval(std::chrono::seconds(1));
  connect(housekeeping_, &QTimer::timeout, this, &ShareServer::keepHouse);
  housekeeping_->start();
  return true;
}

bool ShareServer::listenOn(const QHostAddress& address, quint16 port, bool optional, QString* error) {
  auto* listener = new CappedTlsServer([this](const QHostAddress& peer) { return takeConnection(peer); }, this);
  connect(listener, &QSslServer::startedEncryptionHandshake, this, &ShareServer::trackConnection);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(settings_.identity.certificate);
  tls.setPrivateKey(settings_.identity.key);
  tls.setProtocol(QSsl::TlsV1_2OrLater);
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  listener->setSslConfiguration(tls);
  listener->setHandshakeTimeout(static_cast<int>(std::chrono::milliseconds(kTokenTimeout).count()));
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
  // QHttpServer takes connections from a server it is given, which is how it gets TLS 1.2
  // or newer and a plain error for a port in use (its own listen() only logs them).
  http_->bind(listener);
  return true;
}

// Counted from the handshake on, until the connection's socket is gone (a page's
// connection, a WebSocket, a handshake that failed alike).
void ShareServer::trackConnection(QSslSocket* socket) {
  connections_.insert(socket, std::chrono::steady_clock::now());
  const auto active = [this, socket] { connections_[socket] = std::chrono::steady_clock::now(); };
  connect(socket, &QIODevice::readyRead, this, active);
  connect(socket, &QIODevice::bytesWritten, this, active);
  connect(socket, &QObject::destroyed, this, [this, socket] { connections_.remove(socket); });
}

bool ShareServer::isViewersConnection(const QSslSocket* socket) const {
  for (const auto& viewer : viewers_)
    if (viewer->socket->peerPort() == socket->peerPort() && viewer->socket->peerAddress() == socket->peerAddress())
      return true;
  return false;
}

void ShareServer::closeIdleConnections(TimePoint now) {
  std::vector<QSslSocket*> idle;
  for (auto it = connections_.cbegin(); it != connections_.cend(); ++it)
    if (now - it.value() >= kIdleConnection && it.key()->isEncrypted() && !isViewersConnection(it.key()))
      idle.push_back(it.key());
  for (QSslSocket* socket : idle) socket->abort();
}

bool ShareServer::takeConnection(const QHostAddress& peer) {
  if (connections_.size() < MaxConnections()) return true;
  // Said once a second at most: a peer that keeps connecting must not flood the log.
  const TimePoint now = std::chrono::steady_clock::now();
  if (now - lastFullSaid_ >= std::chrono::seconds(1)) {
    lastFullSaid_ = now;
    emit Refused(AddressText(peer), QStringLiteral("a connection over the %1 open at most").arg(MaxConnections()));
  }
  return false;
}

void ShareServer::routePage() {
  for (const PageFile& file : kPageFiles) {
    QFile resource(QString::fromLatin1(file.resource));
    if (!resource.open(QIODevice::ReadOnly)) {
      qCWarning(lcShare, "the page's file %s is missing from the program", file.resource);
      continue;
    }
    const QByteArray body = resource.readAll();
    const QByteArray type(file.type);
    http_->route(QString::fromLatin1(file.path), QHttpServerRequest::Method::Get,
                 [body, type] { return QHttpServerResponse(type, body); });
  }
  // Qt 6.4's server takes a WebSocket upgrade only on a route that writes nothing.
  http_->route(QStringLiteral("/ws"), QHttpServerRequest::Method::Get, [](QHttpServerResponder&&) {});
  http_->afterRequest([](QHttpServerResponse&& response) {
    response.setHeader("Content-Security-Policy", kContentSecurityPolicy);
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("X-Frame-Options", "DENY");
    return std::move(response);
  });
}

void ShareServer::takeWebSockets() {
  while (http_->hasPendingWebSocketConnections()) {
    std::unique_ptr<QWebSocket> socket = http_->nextPendingWebSocketConnection();
    if (!socket) break;
    if (countIn(Phase::AwaitingToken) + countIn(Phase::Checking) >= kMaxWaiting) {
      socket->abort();
      continue;
    }
    auto viewer = std::make_unique<Viewer>();
    viewer->socket = socket.release();
    viewer->socket->setParent(this);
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
        const auto wait = backoff_.WaitFor(viewer.peer, std::chrono::steady_clock::now());
        if (wait.count() == 0) return checkToken(viewer, message.token);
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

void ShareServer::admit(Viewer& viewer, bool control) {
  if (countIn(Phase::Watching) >= settings_.maxViewers)
    return refuse(viewer, "full", QStringLiteral("the live view has its %1 viewers").arg(settings_.maxViewers));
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
  const ShareKey* known = FindShareKey(key);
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
  closeIdleConnections(now);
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
