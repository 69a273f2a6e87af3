/*
 * Opens simulated units by path: the bus decides whether the path is known, attached and a unit,
 * and the unit itself decides whether it will open.
 */
#include "sim/sim_driver.h"

#include "sim/sim_log.h"

namespace qx::sim {

SimulatedDriver::SimulatedDriver(SimBus& bus) : bus_(bus) {}

std::unique_ptr<DeviceHandle> SimulatedDriver::open(const std::string& devicePath, Access access,
                                                    OpenFailure* failure) {
  const std::optional<SimDevice> device = bus_.device(devicePath);
  OpenFailure why = OpenFailure::None;
  std::unique_ptr<DeviceHandle> handle;
  if (!device || !device->attached) {
    why = OpenFailure::NotFound;
  } else if (!device->isUnit) {
    why = OpenFailure::Other;
  } else if (std::shared_ptr<SimUnit> unit = bus_.unit(devicePath)) {
    handle = unit->openHandle(access, &why);
  } else {
    why = OpenFailure::NotFound;
  }
  if (!handle) qCDebug(lcSim) << "open" << devicePath.c_str() << "failed";
  if (failure) *failure = handle ? OpenFailure::None : why;
  return handle;
}

}  // namespace qx::sim
