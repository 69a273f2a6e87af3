#pragma once
// A viewer of the live view as the tests play it: a WebSocket client over TLS that trusts
// the one certificate the desk shows (its fingerprint pinned, as a witness checks it),
// keeps what the server sent, and says what the page would say.

#include <memory>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QSslError>
#include <QUrl>
#include <QWebSocket>

#include "share/server_identity.h"
#include "support/wait_until.h"

namespace qx::test {

class ShareClient {
 public:
  // `fingerprint`: the certificate's, as LiveShare::CertificateFingerprint gives it.
  explicit ShareClient(const QString& fingerprint) {
    QObject::connect(&socket, &QWebSocket::sslErrors, &socket, [this, fingerprint](const QList<QSslError>&) {
      if (share::Fingerprint(socket.sslConfiguration().peerCertificate()) == fingerprint) socket.ignoreSslErrors();
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
      texts.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket,
                     [this](const QByteArray& message) { pictures.append(message); });
    QObject::connect(&socket, &QWebSocket::connected, &socket, [this] { connected = true; });
    QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
  }

  // Opens wss://HOST:PORT/ws for the page `link` (https://HOST:PORT/#...).
  bool Open(const QString& link) {
    QUrl url(link);
    url.setScheme(QStringLiteral("wss"));
    url.setPath(QStringLiteral("/ws"));
    url.setFragment(QString());
    // As a browser on the page does: the page's own origin.
    QNetworkRequest request(url);
    request.setRawHeader("Origin", "https://" + url.authority().toLatin1());
    socket.open(request);
    return waitUntil([this] { return connected || closed; }) && connected;
  }

  // The token of a link: what follows "#v-" or "#c-".
  static QString TokenOf(const QString& link) { return QUrl(link).fragment().mid(2); }

  void Send(const QString& json) { socket.sendTextMessage(json); }
  void SendToken(const QString& token) { Send(QStringLiteral("{\"token\":\"%1\"}").arg(token)); }
  void Ack(std::uint32_t sequence) { Send(QStringLiteral("{\"ack\":%1}").arg(sequence)); }

  // The first text message of `type` from index `from` on, waiting for it.
  std::optional<QJsonObject> WaitForText(const QString& type, int from = 0) {
    std::optional<QJsonObject> found;
    waitUntil([&] {
      for (int i = from; i < texts.size(); ++i)
        if (texts[i].value(QStringLiteral("type")).toString() == type) {
          found = texts[i];
          return true;
        }
      return closed;
    });
    return found;
  }
  bool WaitForPictures(int count) {
    return waitUntil([&] { return pictures.size() >= count || closed; }) && pictures.size() >= count;
  }
  bool WaitForClose() { return waitUntil([&] { return closed; }); }

  QWebSocket socket;
  QList<QJsonObject> texts;
  QList<QByteArray> pictures;
  bool connected = false;
  bool closed = false;
};

// A viewer let in on `link`: connected, its token given and the hello received; null when
// any of that did not happen.
inline std::unique_ptr<ShareClient> JoinAsViewer(const QString& fingerprint, const QString& link) {
  auto client = std::make_unique<ShareClient>(fingerprint);
  if (!client->Open(link)) return nullptr;
  client->SendToken(ShareClient::TokenOf(link));
  if (!client->WaitForText(QStringLiteral("hello"))) return nullptr;
  return client;
}

}  // namespace qx::test
