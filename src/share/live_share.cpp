/*
 * Runs the live view's server on a thread of its own and feeds it from the main thread. Each
 * screen from the session is read into one kept picture and posted through the mailbox. The desk's
 * state is rebuilt on every timer tick or staleness change and queued to the server only when it
 * differs. Start builds the server's settings, has the server listen through a blocking call on
 * its thread, then wires the server's signals through a generation check. stopServer deletes the
 * server on that thread and clears what Start set.
 */
#include "share/live_share.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QTimer>
#include <sys/stat.h>

#include "record/elapsed_clock.h"
#include "share/picture_mailbox.h"
#include "share/server_identity.h"
#include "share/share_keys.h"
#include "share/share_server.h"

namespace qx::share {

namespace {

// The frame rate and the replay's position change every second; the state is looked at as
// often, and sent only when it changed.
constexpr std::chrono::seconds kStateInterval{1};

bool IsLoopbackDefault(const QHostAddress& address) { return address == QHostAddress(QHostAddress::LocalHost); }

// For an address that means "every interface", the link names one a witness can reach.
QHostAddress ReachableAddress(const QHostAddress& named) {
  // A specific address is returned as given.
  if (named != QHostAddress::Any && named != QHostAddress::AnyIPv4 && named != QHostAddress::AnyIPv6) return named;
  const bool wantV6 = named == QHostAddress::AnyIPv6;
  // The first address that is neither loopback nor link-local and is of the wanted family is
  // taken; Any and AnyIPv4 both look for IPv4. When no such address exists, the wildcard itself
  // goes into the link.
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    if (address.isLoopback() || address.isLinkLocal()) continue;
    if ((address.protocol() == QAbstractSocket::IPv6Protocol) == wantV6) return address;
  }
  return named;
}

}  // namespace

QStringList SharingWarnings(const QHostAddress& address, quint16 port, const QString& keyFile) {
  QStringList warnings;
  if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || address == QHostAddress::Any)
    warnings << QStringLiteral("the live view listens on every network interface (%1): whoever can reach this "
                               "computer on port %2 can ask for its page")
                    .arg(address.toString())
                    .arg(port);
  // As ssh does for its keys: a private key others can read is no longer private.
  struct stat key {};
  // 0044 masks the group and other read bits. A key file that cannot be stat'ed gives no warning,
  // and its mode is shown as four octal digits, such as 0644.
  if (!keyFile.isEmpty() && ::stat(QFile::encodeName(keyFile).constData(), &key) == 0 && (key.st_mode & 0044) != 0)
    warnings << QStringLiteral("the live view's key file %1 can be read by others than its owner (mode %2); "
                               "make it the owner's alone (chmod 600)")
                    .arg(keyFile)
                    .arg(key.st_mode & 0777, 4, 8, QLatin1Char('0'));
  return warnings;
}

LiveShare::LiveShare(session::LinkSession& session, QObject* parent)
    : QObject(parent),
      session_(session),
      mailbox_(std::make_unique<PictureMailbox>()),
      deskPicture_(std::make_unique<Picture>()) {
  // The picture starts as all colour index 0; pictureSeen_ stays false until a screen is read, so
  // this blank picture is never mailed.
  deskPicture_->fill(0);
  thread_.setObjectName(QStringLiteral("live view"));
  // Kept whether sharing or not, so that a viewer gets the desk's picture at once even
  // while no screen comes (a frozen picture is the one to show).
  screens_ = session_.AddScreenConsumer([this](std::span<const std::uint8_t> inData) { takeScreen(inData); });
  // A change in staleness is pushed at once rather than waiting for the next tick.
  connect(&session_.Staleness(), &session::StalePicture::Changed, this, &LiveShare::tellState);
  stateTimer_ = new QTimer(this);
  stateTimer_->setInterval(kStateInterval);
  connect(stateTimer_, &QTimer::timeout, this, &LiveShare::tellState);
}

LiveShare::~LiveShare() {
  // The consumer is removed first, so takeScreen no longer runs while the server is torn down.
  session_.RemoveScreenConsumer(screens_);
  stopServer();
}

bool LiveShare::Start(const ShareSettings& settings, QString* error) {
  // A second Start replaces the running share, and the replacement gets new tokens.
  if (IsSharing()) Stop();
  QHostAddress named;
  if (!named.setAddress(settings.address.trimmed())) {
    *error = QStringLiteral("'%1' is not an IP address").arg(settings.address);
    return false;
  }
  if (settings.maxViewers < 1) {
    *error = QStringLiteral("the live view needs room for at least one viewer");
    return false;
  }
  ServerSettings server;
  if (!settings.certificateFile.isEmpty() || !settings.keyFile.isEmpty()) {
    if (settings.certificateFile.isEmpty() || settings.keyFile.isEmpty()) {
      *error = QStringLiteral("a certificate of your own needs both its certificate file and its key file");
      return false;
    }
    std::optional<ServerIdentity> identity = LoadServerIdentity(settings.certificateFile, settings.keyFile, error);
    if (!identity) return false;
    server.identity = std::move(*identity);
  } else {
    std::optional<ServerIdentity> identity = OwnServerIdentity(OwnIdentityFolder(), error);
    if (!identity) return false;
    server.identity = std::move(*identity);
  }
  server.addresses = {named};
  if (IsLoopbackDefault(named)) server.optionalAddresses = {QHostAddress(QHostAddress::LocalHostIPv6)};
  server.port = settings.port != 0 ? settings.port : kDefaultSharePort;
  server.tokens = NewLinkTokens();
  server.allowControl = settings.allowControl;
  server.maxViewers = settings.maxViewers;
  // The state at start goes to the server with its settings. lastState_ takes the same value
  // further down, so the first tick sends only a change.
  server.state = takeDeskState();

  // The server is given keysWaiting_ by reference; the KeyPressed handler below counts it down for
  // each key.
  keysWaiting_ = 0;
  auto* made = new ShareServer(*mailbox_, keysWaiting_);
  made->moveToThread(&thread_);
  thread_.start();
  bool listening = false;
  quint16 boundPort = 0;
  QString why;
  // The call waits until Listen has finished on the server's thread, which is why the lambda may
  // capture these locals by reference.
  QMetaObject::invokeMethod(
      made, [&] { listening = made->Listen(server, &boundPort, &why); }, Qt::BlockingQueuedConnection);
  if (!listening) {
    // A server that failed to listen is deleted on its own thread before that thread is stopped.
    QMetaObject::invokeMethod(made, [made] { delete made; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    *error = why;
    return false;
  }
  server_ = made;
  ++generation_;
  const unsigned generation = generation_;
  // Every handler below checks this. A signal still queued from a server that a later Stop or
  // Start has replaced is dropped once generation_ has moved on.
  const auto current = [this, generation] { return generation == generation_; };
  connect(server_, &ShareServer::Joined, this, [this, current](const QString& address, bool control) {
    if (current()) log(QStringLiteral("Live view: %1 joined with a %2 link").arg(address, control ? "control" : "view"));
  });
  connect(server_, &ShareServer::Left, this, [this, current](const QString& address) {
    if (current()) log(QStringLiteral("Live view: %1 left").arg(address));
  });
  connect(server_, &ShareServer::Refused, this, [this, current](const QString& address, const QString& why) {
    if (current()) log(QStringLiteral("Live view: refused %1: %2").arg(address, why));
  });
  connect(server_, &ShareServer::KeyPressed, this, [this, current](std::uint16_t keyBit, const QString& address) {
    if (!current()) return;
    --keysWaiting_;
    pressKey(keyBit, address);
  });
  connect(server_, &ShareServer::ViewerCountChanged, this, [this, current](int count) {
    if (!current() || count == viewerCount_) return;
    viewerCount_ = count;
    emit ViewerCountChanged(count);
  });
  tokens_ = server.tokens;
  // The port is the one actually bound, and the certificate's two file names are left empty.
  running_ = ShareSettings{named.toString(), boundPort, settings.allowControl, {}, {}, settings.maxViewers};
  warnings_ = SharingWarnings(named, boundPort, settings.keyFile);
  linkAddress_ = ReachableAddress(named);
  fingerprint_ = Fingerprint(server.identity.certificate);
  lastState_ = server.state;
  countingSince_ = std::chrono::steady_clock::now();
  screensThisSecond_ = 0;
  // A picture read before sharing began is mailed at once, so the first viewer need not wait for
  // the next screen. The server is woken only when Put returns true.
  if (pictureSeen_ && mailbox_->Put(*deskPicture_))
    QMetaObject::invokeMethod(server_, &ShareServer::TakePicture, Qt::QueuedConnection);
  stateTimer_->start();
  log(QStringLiteral("Live view: sharing on %1 port %2%3")
          .arg(running_.address)
          .arg(running_.port)
          .arg(running_.allowControl ? QStringLiteral(", key presses allowed") : QString()));
  for (const QString& warning : warnings_) log(QStringLiteral("Live view: ") + warning);
  emit SharingChanged(true);
  return true;
}

void LiveShare::Stop() {
  if (!IsSharing()) return;
  stopServer();
  log(QStringLiteral("Live view: sharing stopped"));
  emit SharingChanged(false);
}

// Unlike Stop, this writes no log line and emits no SharingChanged.
void LiveShare::stopServer() {
  if (!server_) return;
  stateTimer_->stop();
  // The generation moves on before the disconnect, so any handler of this server that still runs
  // returns at its check.
  ++generation_;
  ShareServer* server = server_;
  server_ = nullptr;
  server->disconnect(this);
  // The server is deleted on its own thread, and this call waits for the deletion before the
  // thread is quit.
  QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
  tokens_ = {};
  running_ = {};
  warnings_.clear();
  if (viewerCount_ != 0) {
    viewerCount_ = 0;
    emit ViewerCountChanged(0);
  }
}

QString LiveShare::ViewLink() const {
  return IsSharing() ? LinkUrl(linkAddress_, running_.port, LinkKind::View, tokens_.view) : QString();
}

QString LiveShare::ControlLink() const {
  if (!IsSharing() || !running_.allowControl) return QString();
  return LinkUrl(linkAddress_, running_.port, LinkKind::Control, tokens_.control);
}

QString LiveShare::CertificateFingerprint() const { return IsSharing() ? fingerprint_ : QString(); }

void LiveShare::SetLanguage(const QString& language, const QJsonObject& texts) {
  // Any language other than ru falls back to en.
  const QString code = language == QLatin1String("ru") ? QStringLiteral("ru") : QStringLiteral("en");
  if (code == language_ && texts == texts_) return;
  language_ = code;
  texts_ = texts;
  tellState();
}

void LiveShare::SetDeskHeld(bool held) {
  if (held == deskHeld_) return;
  deskHeld_ = held;
  tellState();
}

void LiveShare::takeScreen(std::span<const std::uint8_t> inData) {
  // A transfer of the wrong size, or one marked not to draw, leaves both the kept picture and the
  // screen count unchanged.
  if (!ReadScreen(inData, *deskPicture_)) return;
  pictureSeen_ = true;
  if (!server_) return;
  // Screens are counted only while sharing; takeDeskState turns the count into a frame rate.
  ++screensThisSecond_;
  if (mailbox_->Put(*deskPicture_)) QMetaObject::invokeMethod(server_, &ShareServer::TakePicture, Qt::QueuedConnection);
}

DeskState LiveShare::takeDeskState() {
  const session::StalePicture& stale = session_.Staleness();
  DeskState state;
  state.connected = session_.Pulse().streaming;
  state.stale = stale.Frozen();
  if (state.stale)
    if (const std::optional<QTime> since = stale.LastScreenAt()) state.staleSince = since->toString(QStringLiteral("HH:mm:ss"));
  if (const auto& playback = session_.platform().playback)
    state.replay = QStringLiteral("%1, %2").arg(QString::fromStdString(session_.platform().replayFileName),
                                                record::ElapsedClock(playback->lastScreenUs()));
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - countingSince_).count();
  // The rate is recomputed only once a second or more has passed; 27 screens over 1.35 s give fps_
  // 20.0. Before that, the previous rate is reported again.
  if (seconds >= 1.0) {
    fps_ = screensThisSecond_ / seconds;
    screensThisSecond_ = 0;
    countingSince_ = now;
  }
  state.fps = fps_;
  state.held = deskHeld_;
  state.language = language_;
  state.texts = texts_;
  return state;
}

void LiveShare::tellState() {
  if (!server_) return;
  const DeskState state = takeDeskState();
  // Equal states are not sent, so most ticks end here.
  if (state == lastState_) return;
  lastState_ = state;
  // The server pointer and the state are captured by value, so the queued call reads no member of
  // this object.
  QMetaObject::invokeMethod(server_, [server = server_, state] { server->SetState(state); }, Qt::QueuedConnection);
}

void LiveShare::pressKey(std::uint16_t keyBit, const QString& address) {
  const InstrumentKey* key = FindInstrumentKey(keyBit);
  // An unknown key bit is logged as ? and is still passed on to the session.
  log(QStringLiteral("Live view: key %1 from %2").arg(QString::fromLatin1(key ? key->name : "?"), address));
  session_.PressKey(keyBit);
}

void LiveShare::log(const QString& line) { session_.AddPlainLine(line); }

}  // namespace qx::share
