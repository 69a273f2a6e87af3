#pragma once
// Demo mode's faults on demand: the link window's "Simulated unit" menu and the player of
// the --demo-script events, which start once the event loop runs. On real units there is
// neither.

#include <memory>

#include "sim/fault_script.h"

class TLinkForm;

namespace qx::sim {
class SimBus;
}

namespace qx::app {

// Does nothing without a simulated bus. What it makes belongs to `linkForm`.
void AttachDemoFaults(const std::shared_ptr<qx::sim::SimBus>& simulatedBus, const qx::sim::FaultScript& script,
                      TLinkForm& linkForm);

}  // namespace qx::app
