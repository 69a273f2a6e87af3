/*
 * Reads the plan from the environment and splits it into entries. For each entry it finds the
 * named button among the window's children and schedules one click after the given delay.
 */
#include "app/test_key_presses.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace qx::app {

void ScheduleTestKeyPresses(QWidget& window) {
  const QString plan = qEnvironmentVariable(kTestKeyPressesVariable);
  if (plan.isEmpty()) return;
  // For "Enter_BitBtn:1500", the name is "Enter_BitBtn" and the delay is 1500. Everything after
  // the first colon is the delay, so "a:1:2" fails toInt and is skipped.
  for (const QString& entry : plan.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
    bool ok = false;
    const int delayMs = entry.section(QLatin1Char(':'), 1).trimmed().toInt(&ok);
    auto* button = window.findChild<QAbstractButton*>(name);
    if (!ok || delayMs < 0 || button == nullptr) {
      qWarning("qx4470: %s: skipped '%s' (NAME:MILLISECONDS, NAME a button of the main window)",
               kTestKeyPressesVariable, qUtf8Printable(entry));
      continue;
    }
    QTimer::singleShot(delayMs, button, [target = QPointer<QAbstractButton>(button)] {
      // A button that is gone or disabled when the time comes is simply not clicked, with no
      // retry.
      if (target && target->isEnabled()) target->click();
    });
  }
}

}  // namespace qx::app
