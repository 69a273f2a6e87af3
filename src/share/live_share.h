#pragma once
// The desk's handle on sharing the live view: start and stop, the links, the
// certificate's fingerprint and how many are watching.

#include <QObject>
#include <QString>

namespace qx::session {
class LinkSession;
}

namespace qx::share {

struct ShareSettings {
  QString address = "127.0.0.1";  // an IP address; loopback (127.0.0.1 and ::1) by default
  quint16 port = 0;               // 0: the default port 8443
  bool allowControl = false;      // make a control link too
  QString certificateFile, keyFile;  // empty: the program's own self-signed certificate
  int maxViewers = 20;
};

class LiveShare : public QObject {  // lives on the main thread; the server has its own thread
  Q_OBJECT
 public:
  LiveShare(session::LinkSession& session, QObject* parent = nullptr);
  bool Start(const ShareSettings& settings, QString* error);  // false + plain error text
  void Stop();                        // drops every viewer; the next Start makes new tokens
  bool IsSharing() const;
  QString ViewLink() const;           // https://ADDRESS:PORT/#v-...
  QString ControlLink() const;        // empty unless allowControl
  QString CertificateFingerprint() const;  // SHA-256, "AB:CD:..." upper-case hex pairs
  int ViewerCount() const;
 signals:
  void SharingChanged(bool sharing);
  void ViewerCountChanged(int count);
};

}  // namespace qx::share
