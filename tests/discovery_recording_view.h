#pragma once
// A recorder that keeps everything the link publishes: the log as the window numbers it
// ("001  text"; plain lines as they are), the connection's status panel, the unit list
// and the throughput measure.

#include <QString>
#include <QStringList>
#include <map>
#include <ostream>

#include "link/usb_link.h"
#include "monitor/link_status_texts.h"

// Readable texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace qx::test {

class RecordingView {
 public:
  void Watch(UsbLink& link) {
    QObject::connect(&link, &UsbLink::MessLine, [this](const QString& line) { AddMessLine(line); });
    QObject::connect(&link, &UsbLink::PlainLine, [this](const QString& line) { log << line; });
    QObject::connect(&link, &UsbLink::ConnectionChanged, [this](LinkConnection connection, const QString& unit) {
      status[kStatusConnection] = monitor::ConnectionText(connection, unit);
    });
    QObject::connect(&link, &UsbLink::UnitsListed, [this](const QStringList& names) {
      units = names;
      selected = -1;
    });
    QObject::connect(&link, &UsbLink::UnitSelected, [this](int index) { selected = index; });
    QObject::connect(&link, &UsbLink::ThroughputMeasuring, [this](bool on) { timerEnabled = on; });
  }
  int UnitItemCount() const { return static_cast<int>(units.size()); }
  int SelectedUnit() const { return selected; }
  void AddMessLine(const QString& line) {
    ++counter;
    log << QStringLiteral("%1  ").arg(counter, 3, 10, QLatin1Char('0')) + line;
  }

  // The log lines written since `mark` (a size of `log` taken earlier).
  QStringList since(qsizetype mark) const { return log.mid(mark); }

  QStringList log;
  int counter = 0;
  std::map<int, QString> status;
  QStringList units;
  int selected = -1;
  bool timerEnabled = false;
};

}  // namespace qx::test
