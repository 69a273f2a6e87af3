#include "demo/demo_faults.h"

#include <QTimer>

#include "monitor/link_form.h"
#include "sim/sim_faults.h"

namespace qx::app {

SimFaultMenu* AttachDemoFaults(const std::shared_ptr<qx::sim::SimBus>& simulatedBus, const qx::sim::FaultScript& script,
                               TLinkForm& linkForm) {
  if (!simulatedBus) return nullptr;
  auto* injector = new qx::sim::SimFaultInjector(simulatedBus, &linkForm);
  auto* menu = new SimFaultMenu(*injector, &linkForm);
  linkForm.AddMenu(menu);
  if (!script.events.empty()) {
    auto* player = new qx::sim::FaultScriptPlayer(script, *injector, &linkForm);
    // The script's times count from the moment the event loop runs, with the windows up.
    QTimer::singleShot(0, player, &qx::sim::FaultScriptPlayer::Start);
  }
  return menu;
}

}  // namespace qx::app
