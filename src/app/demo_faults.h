#pragma once
// Demo mode's faults on demand: the link window's "Simulated unit" menu (its texts follow
// the main window's language) and the player of the --demo-script events, which start
// once the event loop runs. On real units there is neither.

#include "app/link_platform.h"
#include "sim/fault_script.h"

class TLinkForm;
class TMainForm;

namespace qx::app {

// Does nothing unless `platform` runs on a simulated bus. What it makes belongs to
// `linkForm`.
void AttachDemoFaults(const LinkPlatform& platform, const qx::sim::FaultScript& script, TMainForm& mainForm,
                      TLinkForm& linkForm);

}  // namespace qx::app
