/*
 * Gives the simulated unit's menu its texts in English or Russian, and builds the menu with one
 * action for each fault in kSimFaults, each one applying its fault to the injector. The actions
 * are kept in actions_, keyed by fault, so SetLanguage can retitle the menu and relabel every
 * action without rebuilding it. The constructor starts in English.
 */
#include "app/sim_fault_menu.h"

namespace qx::app {

using qx::sim::SimFault;

QString SimFaultMenuTitle(InterfaceLanguage language) {
  return language == InterfaceLanguage::English ? QStringLiteral("Simulated unit")
                                                : QString::fromUtf16(u"Имитатор блока");
}

QString SimFaultMenuText(SimFault fault, InterfaceLanguage language) {
  const bool english = language == InterfaceLanguage::English;
  // Each listed fault returns here; a value outside these cases falls through to the empty text
  // below.
  switch (fault) {
    case SimFault::Unplug: return english ? QStringLiteral("Unplug") : QString::fromUtf16(u"Отключить");
    case SimFault::PlugIn: return english ? QStringLiteral("Plug in") : QString::fromUtf16(u"Подключить");
    case SimFault::Stall:
      return english ? QStringLiteral("Stall for 3 s") : QString::fromUtf16(u"Зависание на 3 с");
    case SimFault::BusErrors:
      return english ? QStringLiteral("Burst of bus errors") : QString::fromUtf16(u"Серия ошибок на шине");
    case SimFault::HaltEndpoint:
      return english ? QStringLiteral("Halt the endpoint") : QString::fromUtf16(u"Остановка конечной точки");
    case SimFault::RefuseRequests:
      return english ? QStringLiteral("Refuse requests") : QString::fromUtf16(u"Отказ на запросы");
    case SimFault::DenyPermission:
      return english ? QStringLiteral("Deny permission") : QString::fromUtf16(u"Запретить доступ");
    case SimFault::BackToNormal:
      return english ? QStringLiteral("Back to normal") : QString::fromUtf16(u"Вернуть в норму");
  }
  return {};
}

SimFaultMenu::SimFaultMenu(qx::sim::SimFaultInjector& injector, QWidget* parent) : QMenu(parent) {
  setObjectName(QStringLiteral("SimulatedUnitMenu"));
  for (SimFault fault : qx::sim::kSimFaults) {
    // "Back to normal" stands apart from the faults it undoes.
    if (fault == SimFault::BackToNormal) addSeparator();
    // Created without text; SetLanguage sets it below.
    QAction* action = addAction(QString());
    // The object name comes from SimFaultName and is set once, so it stays the same whatever the
    // language.
    action->setObjectName(QString::fromLatin1(qx::sim::SimFaultName(fault).data()));
    // With the injector as the context object, the connection goes away when the injector is
    // destroyed.
    connect(action, &QAction::triggered, &injector, [&injector, fault] { injector.Apply(fault); });
    actions_[fault] = action;
  }
  SetLanguage(InterfaceLanguage::English);
}

void SimFaultMenu::SetLanguage(InterfaceLanguage language) {
  setTitle(SimFaultMenuTitle(language));
  // Only texts change here, so the actions and their connections are kept.
  for (const auto& [fault, action] : actions_) action->setText(SimFaultMenuText(fault, language));
}

}  // namespace qx::app
