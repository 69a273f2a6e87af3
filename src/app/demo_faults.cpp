/*
 * On a simulated bus, adds a fault injector, a link-window menu whose language follows the main
 * window, and, when the script has events, a player for them.
 */
#include "app/demo_faults.h"

#include <QTimer>

#include "app/main_form.h"
#include "app/sim_fault_menu.h"
#include "monitor/link_form.h"
#include "sim/sim_faults.h"

namespace qx::app {

void AttachDemoFaults(const LinkPlatform& platform, const qx::sim::FaultScript& script, TMainForm& mainForm,
                      TLinkForm& linkForm) {
  if (!platform.simulatedBus) return;
  auto* injector = new qx::sim::SimFaultInjector(platform.simulatedBus, &linkForm);
  auto* menu = new SimFaultMenu(*injector, &linkForm);
  // Set once here, since the connection below carries only later changes.
  menu->SetLanguage(mainForm.Language());
  QObject::connect(&mainForm, &TMainForm::LanguageChanged, menu, &SimFaultMenu::SetLanguage);
  linkForm.AddMenu(menu);
  if (script.events.empty()) return;
  auto* player = new qx::sim::FaultScriptPlayer(script, *injector, &linkForm);
  // The script's times count from the moment the event loop runs, with the windows up.
  QTimer::singleShot(0, player, &qx::sim::FaultScriptPlayer::Start);
}

}  // namespace qx::app
