#pragma once
// The main window's status-bar texts of the link: the connection, the data rate and the
// screen rate, made from the link's events and the stale-picture judgement. The
// composition root hands them to the main window's status bar.

#include <QObject>
#include <QString>

#include "link/link_state.h"

namespace qx {

class UsbLink;

// Panels of the main window's status bar.
inline constexpr int kStatusConnection = 0;
inline constexpr int kStatusDataRate = 1;
inline constexpr int kStatusFrameRate = 2;

}  // namespace qx

namespace qx::session {
class StalePicture;
}

namespace qx::monitor {

// The text of the connection panel after a step of the connection manager.
QString ConnectionText(LinkConnection connection, const QString& unitName);

class LinkStatusTexts : public QObject {
  Q_OBJECT

 public:
  // `staleness` (may be null: rates are then always shown) must outlive this object.
  LinkStatusTexts(UsbLink& link, const session::StalePicture* staleness, QObject* parent = nullptr);

 Q_SIGNALS:
  void StatusTextChanged(int panel, const QString& text);

 private:
  void ShowConnection(LinkConnection connection, const QString& unitName);
  void ShowThroughput(Throughput throughput);
  // Both rates at zero; a replay played to its end says so instead of its screen rate.
  void ClearRates();
  bool Frozen() const;

  const session::StalePicture* staleness_;
};

}  // namespace qx::monitor
