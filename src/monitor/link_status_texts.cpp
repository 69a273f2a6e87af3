#include "monitor/link_status_texts.h"

#include <QLocale>

#include "link/usb_link.h"
#include "monitor/throughput_format.h"
#include "session/stale_picture.h"
#include "ui/interface_language.h"

namespace qx::monitor {

QString ConnectionText(LinkConnection connection, const QString& unitName) {
  switch (connection) {
    case LinkConnection::NoUnit:
      return QStringLiteral("No connection with QXC2207!!!");
    case LinkConnection::DataThreadStarted:
      return QStringLiteral("QX4470 connected!!!");
    case LinkConnection::DataThreadEnded:
      return QStringLiteral("QX4470 not connected!!!");
    case LinkConnection::UnitConnected:
      return unitName;
  }
  return QString();
}

LinkStatusTexts::LinkStatusTexts(UsbLink& link, const session::StalePicture* staleness, QObject* parent)
    : QObject(parent), staleness_(staleness) {
  connect(&link, &UsbLink::ConnectionChanged, this, &LinkStatusTexts::ShowConnection);
  connect(&link, &UsbLink::ThroughputMeasured, this, &LinkStatusTexts::ShowThroughput);
  // Rates that are no longer measured read zero: left standing they would look live.
  connect(&link, &UsbLink::ThroughputMeasuring, this, [this](bool on) {
    if (!on) ClearRates();
  });
  // The rates go to zero the moment the picture's banner comes, not at the next tick.
  if (staleness_)
    connect(staleness_, &session::StalePicture::Changed, this, [this] {
      if (Frozen()) ClearRates();
    });
}

bool LinkStatusTexts::Frozen() const { return staleness_ && staleness_->Frozen(); }

void LinkStatusTexts::ShowConnection(LinkConnection connection, const QString& unitName) {
  emit StatusTextChanged(kStatusConnection, ConnectionText(connection, unitName));
}

void LinkStatusTexts::ShowThroughput(Throughput throughput) {
  // Under the banner of a picture that is not live, the bytes of a screen or two before
  // it are no rate: the figures stay at zero whatever the reason, as the banner came.
  if (Frozen()) {
    ClearRates();
    return;
  }
  const QLocale locale = QLocale::system();
  emit StatusTextChanged(kStatusDataRate, FormatDataRate(throughput.bytesPerSecond, locale));
  emit StatusTextChanged(kStatusFrameRate, FormatScreenRate(throughput.screensPerSecond, locale));
}

void LinkStatusTexts::ClearRates() {
  const QLocale locale = QLocale::system();
  emit StatusTextChanged(kStatusDataRate, FormatDataRate(0, locale));
  const bool ended = Frozen() && staleness_->Ended();
  emit StatusTextChanged(kStatusFrameRate,
                         ended ? qx::app::InterfaceText("Replay finished") : FormatFrameRate(0, locale));
}

}  // namespace qx::monitor
