#pragma once
// The desk's handle on the remote live view. It lives on the main thread and runs the
// server (share_server.h) on a thread of its own: it copies each screen the session
// delivers into the picture the viewers get (one copy; the encoding for viewers happens on
// the server's thread), tells the server what the desk shows (live or stale, replay, frame
// rate, language), presses the keys a control link sends through the session's one path for
// keys, and writes the viewers' comings, goings, keys and refusals to the "USB events" log
// as plain lines. Tokens never go into the log.

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "share/link_tokens.h"
#include "share/page_messages.h"
#include "share/picture_codec.h"
#include "session/link_session.h"

class QTimer;

namespace qx::share {

class PictureMailbox;
class ShareServer;

struct ShareSettings {
  QString address = QStringLiteral("127.0.0.1");  // an IP address; loopback (127.0.0.1 and ::1) by default
  quint16 port = 0;                               // 0: the default port 8443
  bool allowControl = false;                      // make a control link too
  QString certificateFile, keyFile;               // empty: the program's own self-signed certificate
  int maxViewers = 20;
};

inline constexpr quint16 kDefaultSharePort = 8443;

// What a user may not have meant, said when sharing starts, one line each: an address that
// opens every interface (0.0.0.0, ::), a key file that its group or others can read.
QStringList SharingWarnings(const QHostAddress& address, quint16 port, const QString& keyFile);

class LiveShare : public QObject {
  Q_OBJECT

 public:
  explicit LiveShare(session::LinkSession& session, QObject* parent = nullptr);
  ~LiveShare() override;

  // False, with nothing started, and a plain error text when the address is no IP address,
  // the port is taken, or the certificate cannot be read or made.
  bool Start(const ShareSettings& settings, QString* error);
  // Drops every viewer; the next Start makes new tokens.
  void Stop();
  bool IsSharing() const { return server_ != nullptr; }
  QString ViewLink() const;     // https://ADDRESS:PORT/#v-...
  QString ControlLink() const;  // empty unless allowControl
  QString CertificateFingerprint() const;  // SHA-256, "AB:CD:..." upper-case hex pairs
  int ViewerCount() const { return viewerCount_; }
  // While sharing, what it runs with: the address, the port it listens on (the default
  // filled in), whether keys are allowed, the viewers' limit. The certificate's files are
  // not kept.
  const ShareSettings& Running() const { return running_; }
  // SharingWarnings of the running start (also in the log); empty when not sharing.
  const QStringList& StartWarnings() const { return warnings_; }

  // The desk's interface language ("en" or "ru"), which the page follows, and the page's
  // texts (share/page_texts.h) in it, by their English; a text not given stays English.
  void SetLanguage(const QString& language, const QJsonObject& texts);
  // The desk's own picture holds still ("Dinamic View" unticked) or follows the unit
  // again: the page says so, and goes on showing the live picture.
  void SetDeskHeld(bool held);

 signals:
  void SharingChanged(bool sharing);
  void ViewerCountChanged(int count);

 private:
  void takeScreen(std::span<const std::uint8_t> inData);
  void tellState();
  // The desk's state now; it also closes the count of screens a second when a second or
  // more has passed since it began, and begins the next.
  DeskState takeDeskState();
  void pressKey(std::uint16_t keyBit, const QString& address);
  void log(const QString& line);
  void stopServer();

  session::LinkSession& session_;
  session::LinkSession::ScreenConsumerId screens_ = 0;
  std::unique_ptr<PictureMailbox> mailbox_;
  std::unique_ptr<Picture> deskPicture_;  // the desk's picture, kept whether sharing or not
  bool pictureSeen_ = false;
  QThread thread_;
  ShareServer* server_ = nullptr;  // lives on thread_
  std::atomic<int> keysWaiting_{0};  // keys of control links on their way to the session
  unsigned generation_ = 0;        // one a Start: late news from a stopped server is dropped
  LinkTokens tokens_;
  ShareSettings running_;
  QStringList warnings_;
  QHostAddress linkAddress_;
  QString fingerprint_;
  int viewerCount_ = 0;
  QString language_ = QStringLiteral("en");
  QJsonObject texts_;
  bool deskHeld_ = false;
  DeskState lastState_;
  QTimer* stateTimer_ = nullptr;
  int screensThisSecond_ = 0;
  std::chrono::steady_clock::time_point countingSince_;
  double fps_ = 0;
};

}  // namespace qx::share
