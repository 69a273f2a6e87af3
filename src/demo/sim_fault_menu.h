#pragma once
// The "Simulated unit" menu of demo mode: one entry a fault of the first simulated unit.
// The entries only hand their event to the injector; what each does lives there.

#include <QMenu>
#include <map>

#include "ui/interface_language.h"
#include "sim/sim_faults.h"

namespace qx::app {

QString SimFaultMenuTitle(InterfaceLanguage language);
QString SimFaultMenuText(qx::sim::SimFault fault, InterfaceLanguage language);

class SimFaultMenu : public QMenu {
  Q_OBJECT

 public:
  SimFaultMenu(qx::sim::SimFaultInjector& injector, QWidget* parent = nullptr);

  void SetLanguage(InterfaceLanguage language);
  QAction* Action(qx::sim::SimFault fault) const { return actions_.at(fault); }

 private:
  std::map<qx::sim::SimFault, QAction*> actions_;
};

}  // namespace qx::app
