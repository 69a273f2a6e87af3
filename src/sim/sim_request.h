#pragma once
// Which of its four requests the simulated unit takes a record for. The record's
// structure is read by link/protocol.h's parser; on top of it every field the unit
// depends on must hold what the unit serves. A record that does not is refused as a
// whole, with the reason.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace qx::sim {

struct SetTransferSizeRequest {
  std::uint8_t endpoint;
  std::uint32_t size;
};
struct CommandRequest {
  std::uint16_t command;  // wValue
  std::uint16_t data;     // wIndex
};
struct ScreenRequest {};  // bulk IN of one screen on the screen endpoint
struct PacketRequest {};  // bulk OUT of one packet on the packet endpoint

using UnitRequest = std::variant<SetTransferSizeRequest, CommandRequest, ScreenRequest, PacketRequest>;

struct UnitRequestCheck {
  bool ok = false;
  UnitRequest request{};
  std::string reason;  // why the record was refused; empty when ok
};

// Reads only within `record`, whatever its size.
UnitRequestCheck checkUnitRequest(std::uint32_t ioControlCode, std::span<const std::uint8_t> record);

}  // namespace qx::sim
