/*
 * Builds the demo menu of simulated faults. The constructor makes one action for each entry of
 * kSimFaults, wires it to the injector's Apply with that fault, and keeps it in actions_ under its
 * fault. Texts are set only by retranslate, which runs once at the end of construction and again
 * on every LanguageChange event. retranslate looks each English text up through InterfaceText.
 */
#include "demo/sim_fault_menu.h"

#include <QEvent>

#include "ui/interface_language.h"

namespace qx::app {

using qx::sim::SimFault;

QString SimFaultMenuTitle() { return InterfaceText("Simulated unit"); }

namespace {

const char* EnglishOf(SimFault fault) {
  switch (fault) {
    case SimFault::Unplug: return "Unplug";
    case SimFault::PlugIn: return "Plug in";
    case SimFault::Stall: return "Stall for 3 s";
    case SimFault::BusErrors: return "Burst of bus errors";
    case SimFault::HaltEndpoint: return "Halt the endpoint";
    case SimFault::RefuseRequests: return "Refuse requests";
    case SimFault::DenyPermission: return "Deny permission";
    case SimFault::BackToNormal: return "Back to normal";
  }
  return "";
}

}  // namespace

QString SimFaultMenuText(SimFault fault) { return InterfaceText(EnglishOf(fault)); }

SimFaultMenu::SimFaultMenu(qx::sim::SimFaultInjector& injector, QWidget* parent) : QMenu(parent) {
  setObjectName(QStringLiteral("SimulatedUnitMenu"));
  for (SimFault fault : qx::sim::kSimFaults) {
    // "Back to normal" stands apart from the faults it undoes.
    if (fault == SimFault::BackToNormal) addSeparator();
    // The action starts with no text: retranslate, run after the loop, gives every action its text
    // at once.
    QAction* action = addAction(QString());
    action->setObjectName(QString::fromLatin1(qx::sim::SimFaultName(fault).data()));
    // The injector is the connection's context object, so the connection is dropped when the
    // injector is destroyed; the lambda captures it by reference.
    connect(action, &QAction::triggered, &injector, [&injector, fault] { injector.Apply(fault); });
    actions_[fault] = action;
  }
  retranslate();
}

void SimFaultMenu::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QMenu::changeEvent(event);
}

void SimFaultMenu::retranslate() {
  setTitle(SimFaultMenuTitle());
  // Iterates the map rather than kSimFaults, so only actions that were actually made get a text.
  for (const auto& [fault, action] : actions_) action->setText(SimFaultMenuText(fault));
}

}  // namespace qx::app
