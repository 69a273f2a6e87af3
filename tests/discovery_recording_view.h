#pragma once
// A link view that keeps everything the link shows: the log as the window numbers it
// ("001  text"; plain lines as they are), the status panels, the unit list and the timer.

#include <QString>
#include <QStringList>
#include <map>
#include <ostream>

#include "link/link_view.h"

// Readable texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace qx::test {

class RecordingView : public LinkView {
 public:
  void AddMessLine(const QString& line) override {
    ++counter;
    log << QStringLiteral("%1  ").arg(counter, 3, 10, QLatin1Char('0')) + line;
  }
  void AddPlainLine(const QString& line) override { log << line; }
  void SetStatusText(int panel, const QString& text) override { status[panel] = text; }

  void ClearUnitItems() override {
    units.clear();
    selected = -1;
  }
  void AddUnitItem(const QString& text) override { units << text; }
  int UnitItemCount() const override { return static_cast<int>(units.size()); }
  void SetSelectedUnit(int index) override { selected = index; }
  int SelectedUnit() const override { return selected; }
  QString SelectedUnitText() const override {
    return selected >= 0 && selected < units.size() ? units[selected] : QString();
  }
  void SetTimerEnabled(bool enabled) override { timerEnabled = enabled; }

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
