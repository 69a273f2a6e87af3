#pragma once
// The "Simulated unit" menu of demo mode: one entry a fault of the first simulated unit.
// The entries only hand their event to the injector; what each does lives there. Its
// texts follow the interface language.

#include <QMenu>
#include <map>

#include "sim/sim_faults.h"

namespace qx::app {

// The menu's title and an entry's text, in the interface language.
QString SimFaultMenuTitle();
QString SimFaultMenuText(qx::sim::SimFault fault);

class SimFaultMenu : public QMenu {
  Q_OBJECT

 public:
  SimFaultMenu(qx::sim::SimFaultInjector& injector, QWidget* parent = nullptr);

  QAction* Action(qx::sim::SimFault fault) const { return actions_.at(fault); }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();

  std::map<qx::sim::SimFault, QAction*> actions_;
};

}  // namespace qx::app
