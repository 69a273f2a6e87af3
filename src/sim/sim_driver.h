#pragma once
// The driver seam over the simulated bus: opens the units attached to a SimBus.
//
//   SimBus bus;
//   auto unit = bus.addUnit();
//   qx::sim::SimulatedDriver driver(bus);
//   qx::OpenFailure why;
//   auto reader = driver.open(unit->devicePath(), qx::Access::Read, &why);
//   auto writer = driver.open(unit->devicePath(), qx::Access::Write, &why);  // at the same time
//
// open() fails with NotFound for a path the bus does not know or a device unplugged, with
// the failure a unit was told to report (SimUnit::setOpenFailure), and with Other for a
// foreign device, which the unit's driver does not serve. A handle whose unit is
// unplugged refuses every request at once, for good; destroying a handle cancels its
// requests and waits for their end.

#include <memory>
#include <string>

#include "link/driver.h"
#include "sim/sim_bus.h"

namespace qx::sim {

class SimulatedDriver : public qx::Driver {
 public:
  // `bus` must outlive the driver; handles may outlive both.
  explicit SimulatedDriver(SimBus& bus);

  std::unique_ptr<DeviceHandle> open(const std::string& devicePath, Access access,
                                     OpenFailure* failure = nullptr) override;

 private:
  SimBus& bus_;
};

}  // namespace qx::sim
