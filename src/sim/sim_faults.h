#pragma once
// Faults of the first simulated unit on demand, for demo mode: the "Simulated unit" menu
// and the timed script both come here. Each event acts on the bus and the unit as the
// real fault would show on the wire, so what the link and the windows make of it is what
// an operator would see with hardware.
//
// Events and their script names:
//   Unplug               "unplug"           the unit leaves the bus
//   Plug in              "plug-in"          the unit comes back
//   Stall for 3 s        "stall"            requests get no answer for kStallTime
//   Burst of bus errors  "bus-errors"       the next kBusErrorBurst screen transfers end
//                                           with a bus error (a worn cable, a hub that
//                                           drops packets)
//   Halt the endpoint    "halt-endpoint"    the screen endpoint stalls until a handle
//                                           clears the halt or resets the unit
//   Refuse requests      "refuse-requests"  every request is refused at once
//   Deny permission      "deny-permission"  the unit is enumerated again with a device
//                                           node this user may not open (no udev rule)
//   Back to normal       "normal"           every fault lifted; an unplugged unit comes
//                                           back, a unit denied comes back openable
//
// Everything here runs on the main thread (the stall ends by a timer of its thread).

#include <QObject>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

class QTimer;

namespace qx::sim {

class SimBus;
class SimUnit;

enum class SimFault {
  Unplug,
  PlugIn,
  Stall,
  BusErrors,
  HaltEndpoint,
  RefuseRequests,
  DenyPermission,
  BackToNormal,
};

// In the order the menu shows them.
inline constexpr std::array<SimFault, 8> kSimFaults = {
    SimFault::Unplug,       SimFault::PlugIn,         SimFault::Stall,          SimFault::BusErrors,
    SimFault::HaltEndpoint, SimFault::RefuseRequests, SimFault::DenyPermission, SimFault::BackToNormal,
};

std::string_view SimFaultName(SimFault fault);
std::optional<SimFault> SimFaultFromName(std::string_view name);
// Every script name, comma-separated, for error messages and help.
std::string SimFaultNames();

class SimFaultInjector : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kStallTime{3000};
  // Short enough that the link gets over it without resetting the unit, long enough
  // that the picture is seen to freeze.
  static constexpr unsigned kBusErrorBurst = 5;

  explicit SimFaultInjector(std::shared_ptr<SimBus> bus, QObject* parent = nullptr);

  // Acts on the first unit ever added to the bus. False when the bus has no unit, or the
  // event changes nothing (plugging in a unit that is attached, say).
  bool Apply(SimFault fault);

 private:
  bool Unplug(SimUnit& unit);
  bool PlugIn(SimUnit& unit);
  void Stall(SimUnit& unit);
  bool DenyPermission(SimUnit& unit);
  bool BackToNormal(SimUnit& unit);
  std::shared_ptr<SimUnit> FirstUnit() const;

  std::shared_ptr<SimBus> bus_;
  QTimer* stallEnd_ = nullptr;
  bool permissionDenied_ = false;
};

}  // namespace qx::sim
