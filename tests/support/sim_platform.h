#pragma once
// The platform of a simulated bus, as demo mode makes it: the simulated driver and device
// source over `bus`, which the test keeps to plug, unplug and upset its units.

#include <memory>

#include "session/platform.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_source.h"
#include "sim/sim_driver.h"

namespace qx::test {

inline session::Platform SimulatedPlatform(const std::shared_ptr<sim::SimBus>& bus) {
  session::Platform platform;
  platform.driver = std::make_unique<sim::SimulatedDriver>(*bus);
  platform.source = std::make_unique<sim::SimDeviceSource>(bus);
  platform.simulated = bus;
  return platform;
}

}  // namespace qx::test
