#pragma once
// The live view's server, on a thread of its own: HTTPS for the page, a WebSocket for each
// viewer. It takes each connection itself (TLS 1.2 or newer), reads each request's head
// in the socket's buffer without trusting it (share/http_request.h: GET of the page's
// files or the WebSocket's upgrade, nothing else, the head bounded, no body) and serves
// the page from the program's resources with strict headers; an upgrade is handed to Qt's
// WebSocket layer with its head unread. It checks each viewer's token, keeps the viewers
// to their limit, and sends each one the newest picture as soon as it acknowledged the one
// before: one picture in flight per viewer, so a slow viewer skips pictures instead of
// queueing them. It tells the desk (LiveShare, on the main thread) through queued signals
// who joined, left, was refused, and which keys a control link pressed.
//
// What it holds of a connection may vanish under it (a peer goes, the WebSocket layer
// deletes a socket it was handed): a connection is held by a QPointer, and leaves the
// table when its socket is handed over or gone.
//
// Made on the main thread and moved to the server's thread; every call but the
// constructor runs there.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "share/failure_backoff.h"
#include "share/link_tokens.h"
#include "share/page_messages.h"
#include "share/picture_codec.h"
#include "share/server_identity.h"
#include "share/share_keys.h"
#include "share/viewer_pacing.h"

class QSslSocket;
class QTcpServer;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace qx::share {

class PictureMailbox;

struct ServerSettings {
  QList<QHostAddress> addresses;          // each is listened on
  QList<QHostAddress> optionalAddresses;  // listened on too where the system has them (::1)
  quint16 port = 0;
  ServerIdentity identity;
  LinkTokens tokens;
  bool allowControl = false;
  int maxViewers = 20;
  DeskState state;
};

class ShareServer : public QObject {
  Q_OBJECT

 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // How long a new WebSocket may take to give its token.
  static constexpr std::chrono::seconds kTokenTimeout{10};
  // Unsent bytes beyond which no further picture is queued for a viewer.
  static constexpr qint64 kMaxUnsentBytes = 1 << 20;
  // WebSockets waiting to give their token, at most: 32, or room for every viewer
  // allowed joining at once when more are allowed.
  static constexpr int kMaxWaiting = 32;
  int MaxWaiting() const { return std::max(kMaxWaiting, settings_.maxViewers + kControlPlaces); }
  // Open connections at most, page loads and WebSockets alike, beyond the viewers' own: a
  // browser loading the page holds a few for a while. Connections over the limit are
  // closed at once, so that whoever reaches the port cannot use up the program's files.
  static constexpr int kConnectionsAViewer = 4;
  // The viewers' places, and one more kept for a control link, which view links cannot
  // take: the operator's own link is never locked out by witnesses.
  int MaxConnections() const { return (settings_.maxViewers + kControlPlaces) * kConnectionsAViewer + kMaxWaiting; }
  // One address holds at most half of the places: a peer cannot hold every place, and a
  // room of witnesses behind one address (a company's router) still gets in.
  int MaxConnectionsAnAddress() const { return MaxConnections() / 2; }
  static constexpr int kControlPlaces = 1;
  // A connection that is no viewer's WebSocket (a page load's, kept alive by the browser,
  // or one that never says anything) is closed after this long without a byte either way,
  // so that idle connections cannot hold the places of viewers to come. A viewer's own
  // connection may stay quiet as long as the desk's picture stands still.
  static constexpr std::chrono::seconds kIdleConnection{10};
  // A TLS handshake, and a request from its first byte to its blank line, each have this
  // long; a peer that drips its bytes is cut off when it runs out.
  static constexpr std::chrono::seconds kHandshakeTimeout{10};
  static constexpr std::chrono::seconds kRequestTimeout{10};
  // After a refusal, how long the peer has to read it before the connection is cut.
  static constexpr std::chrono::seconds kLinger{2};

  // The desk presses at most this many keys of control links at a time; more wait for none.
  static constexpr int kMaxKeysWaiting = 4;

  // `keysWaiting` counts the keys sent to the desk and not pressed yet; the desk counts
  // them down.
  ShareServer(PictureMailbox& mailbox, std::atomic<int>& keysWaiting);
  ~ShareServer() override;

  // Starts listening; false, with nothing left open, and a plain `error` when an address
  // cannot be listened on. `boundPort` is the port listened on.
  bool Listen(const ServerSettings& settings, quint16* boundPort, QString* error);

  // The mailbox has a new picture.
  void TakePicture();
  // What the viewers are told of the desk; sent to them when it changed.
  void SetState(const DeskState& state);

  int ViewerCount() const;

 signals:
  void Joined(const QString& address, bool control);
  void Left(const QString& address);
  void Refused(const QString& address, const QString& why);
  void KeyPressed(std::uint16_t keyBit, const QString& address);
  void ViewerCountChanged(int count);

 private:
  struct Viewer;
  struct Connection;
  enum class Phase { AwaitingToken, Checking, Watching };

  bool listenOn(const QHostAddress& address, quint16 port, bool optional, QString* error);
  void routePage();
  // Connections, from the TCP accept to the hand-over to the WebSocket layer.
  bool mayTake(const QHostAddress& peer);
  void takeConnection(qintptr descriptor);
  void serve(QSslSocket* socket);
  void serveFile(Connection& connection, const QByteArray& path, bool keepAlive);
  void refuseRequest(Connection& connection, int status);
  void closeAfterWriting(Connection& connection);
  void handOver(Connection& connection);
  void release(QSslSocket* socket);
  void closeOverdueConnections(TimePoint now);
  Connection* connectionOf(const QSslSocket* socket);
  void forgetGoneConnections();
  int openFrom(const QHostAddress& peer) const;
  void sayRefusedConnection(const QHostAddress& peer, const QString& why);
  // Viewers, from the WebSocket on.
  void takeWebSockets();
  void onText(Viewer& viewer, const QString& text);
  void checkToken(Viewer& viewer, const QString& token);
  void admit(Viewer& viewer, bool control);
  void countViewers();
  void onAck(Viewer& viewer, std::uint32_t sequence);
  void onKey(Viewer& viewer, long long key);
  void sendPicture(Viewer& viewer);
  const QByteArray& encoded(long long base, const Picture* basePicture);
  void refuse(Viewer& viewer, const char* reason, const QString& why);
  void drop(Viewer& viewer);
  void forget(QWebSocket* socket);
  void keepHouse();
  Viewer* viewerOf(QWebSocket* socket);
  int countIn(Phase phase) const;
  int countWatching(bool control) const;

  PictureMailbox& mailbox_;
  std::atomic<int>& keysWaiting_;
  QList<QTcpServer*> listeners_;
  QWebSocketServer* upgrader_ = nullptr;
  QSslConfiguration tls_;
  struct PageFile {
    QByteArray type, body;
  };
  std::map<QByteArray, PageFile> files_;  // by the path a browser asks for
  QTimer* housekeeping_ = nullptr;
  ServerSettings settings_;
  FailureBackoff backoff_;
  std::vector<std::unique_ptr<Viewer>> viewers_;
  // Every open connection that is no WebSocket yet, from its TCP accept until its socket is
  // handed over or gone.
  std::vector<std::unique_ptr<Connection>> connections_;
  TimePoint lastFullSaid_{};
  std::shared_ptr<const Picture> picture_;  // the desk's newest
  std::uint32_t sequence_ = 0;              // picture_'s number
  // The messages made for picture_, by the sequence of the picture they start from (-1:
  // whole), so viewers that show the same picture share one encoding.
  std::map<long long, QByteArray> encodings_;
  int lastCount_ = 0;
};

}  // namespace qx::share
