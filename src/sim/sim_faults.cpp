/*
 * Maps each fault to its script name and back, and applies faults to the first unit the bus
 * reports: plugging goes through the bus, everything else through the unit's own setters. Apply is
 * the single entry point; it logs the fault and hands it to a helper or a setter. A single-shot
 * timer ends stalls, and permissionDenied_ remembers a denial so that BackToNormal knows to
 * enumerate the unit again.
 */
#include "sim/sim_faults.h"

#include <QTimer>
#include <string>

#include "sim/sim_bus.h"
#include "sim/sim_log.h"

namespace qx::sim {

namespace {

struct NamedFault {
  SimFault fault;
  std::string_view name;
};

// Both name lookups scan this table from the start; names must match exactly, case included.
constexpr std::array<NamedFault, 8> kNames = {{
    {SimFault::Unplug, "unplug"},
    {SimFault::PlugIn, "plug-in"},
    {SimFault::Stall, "stall"},
    {SimFault::BusErrors, "bus-errors"},
    {SimFault::HaltEndpoint, "halt-endpoint"},
    {SimFault::RefuseRequests, "refuse-requests"},
    {SimFault::DenyPermission, "deny-permission"},
    {SimFault::BackToNormal, "normal"},
}};

}  // namespace

std::string_view SimFaultName(SimFault fault) {
  for (const NamedFault& named : kNames) {
    if (named.fault == fault) return named.name;
  }
  // A value that is not in the table yields an empty view.
  return {};
}

std::optional<SimFault> SimFaultFromName(std::string_view name) {
  for (const NamedFault& named : kNames) {
    if (named.name == name) return named.fault;
  }
  return std::nullopt;
}

// Built in menu order from kSimFaults, as in "unplug, plug-in, stall, ..."; the separator goes
// before every name but the first.
std::string SimFaultNames() {
  std::string names;
  for (SimFault fault : kSimFaults) {
    if (!names.empty()) names += ", ";
    names += SimFaultName(fault);
  }
  return names;
}

SimFaultInjector::SimFaultInjector(std::shared_ptr<SimBus> bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  stallEnd_ = new QTimer(this);
  stallEnd_->setSingleShot(true);
  stallEnd_->setInterval(kStallTime);
  // The timer ends the stall on whichever unit is first when it fires, not on a unit captured when
  // the stall began.
  connect(stallEnd_, &QTimer::timeout, this, [this] {
    if (auto unit = FirstUnit()) unit->setStalled(false);
  });
}

std::shared_ptr<SimUnit> SimFaultInjector::FirstUnit() const {
  // Without a bus there is no unit, so Apply returns false.
  const auto units = bus_ ? bus_->units() : std::vector<std::shared_ptr<SimUnit>>{};
  return units.empty() ? nullptr : units.front();
}

bool SimFaultInjector::Apply(SimFault fault) {
  const std::shared_ptr<SimUnit> unit = FirstUnit();
  if (!unit) return false;
  qCInfo(lcSim) << unit->name().c_str() << "fault:" << SimFaultName(fault).data();
  switch (fault) {
    case SimFault::Unplug: return Unplug(*unit);
    case SimFault::PlugIn: return PlugIn(*unit);
    case SimFault::Stall: Stall(*unit); return true;
    case SimFault::BusErrors: unit->injectBusErrors(kBusErrorBurst); return true;
    case SimFault::HaltEndpoint: unit->setEndpointHalted(true); return true;
    case SimFault::RefuseRequests: unit->setRefusing(true); return true;
    case SimFault::DenyPermission: return DenyPermission(*unit);
    case SimFault::BackToNormal: return BackToNormal(*unit);
  }
  // Reached only for a value that no case names.
  return false;
}

bool SimFaultInjector::Unplug(SimUnit& unit) { return bus_->unplug(unit.devicePath()); }

bool SimFaultInjector::PlugIn(SimUnit& unit) { return bus_->plugIn(unit.devicePath()); }

void SimFaultInjector::Stall(SimUnit& unit) {
  unit.setStalled(true);
  stallEnd_->start();  // a second stall while one runs lasts kStallTime from now
}

bool SimFaultInjector::DenyPermission(SimUnit& unit) {
  unit.setOpenFailure(OpenFailure::PermissionDenied);
  permissionDenied_ = true;
  // A node's permissions are set when the unit is enumerated: the unit comes back with a
  // node this user may not open, and the link meets the refusal at its next connect.
  if (unit.pluggedIn()) bus_->unplug(unit.devicePath());
  // The result is whatever the bus returns for plugging the unit back in, so false if the bus
  // refuses it.
  return bus_->plugIn(unit.devicePath());
}

bool SimFaultInjector::BackToNormal(SimUnit& unit) {
  stallEnd_->stop();
  unit.setStalled(false);
  unit.setRefusing(false);
  // A count of zero clears whatever is left of a burst.
  unit.injectBusErrors(0);
  unit.setEndpointHalted(false);
  unit.setOpenFailure(OpenFailure::None);
  // Read and reset before the early return, so a denial ends with this call even when the unit
  // only needed plugging in.
  const bool wasDenied = std::exchange(permissionDenied_, false);
  if (!unit.pluggedIn()) return bus_->plugIn(unit.devicePath());
  // Enumerated again with a node the user may open, so the link connects anew.
  if (wasDenied) {
    bus_->unplug(unit.devicePath());
    return bus_->plugIn(unit.devicePath());
  }
  return true;
}

}  // namespace qx::sim
