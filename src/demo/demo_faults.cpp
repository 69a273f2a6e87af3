#include "demo/demo_faults.h"

#include <QTimer>

#include "demo/sim_fault_menu.h"
#include "monitor/link_form.h"
#include "sim/sim_faults.h"

namespace qx::app {

void AttachDemoFaults(const std::shared_ptr<qx::sim::SimBus>& simulatedBus, const qx::sim::FaultScript& script,
                      TLinkForm& linkForm) {
  if (!simulatedBus) return;
  auto* injector = new qx::sim::SimFaultInjector(simulatedBus, &linkForm);
  auto* menu = new SimFaultMenu(*injector, &linkForm);
  linkForm.AddMenu(menu);
  if (!script.events.empty()) {
    auto* player = new qx::sim::FaultScriptPlayer(script, *injector, &linkForm);
    // The script's times count from the moment the event loop runs, with the windows up.
    QTimer::singleShot(0, player, &qx::sim::FaultScriptPlayer::Start);
  }
}

}  // namespace qx::app
