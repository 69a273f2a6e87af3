#pragma once
// Reading the request records that the simulated unit takes: which of its four requests
// a record is, and whether every field the unit depends on holds what the unit serves.
// A record that does not is refused as a whole, with the reason.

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

using ParsedRequest = std::variant<SetTransferSizeRequest, CommandRequest, ScreenRequest, PacketRequest>;

struct ParseResult {
  bool ok = false;
  ParsedRequest request{};
  std::string reason;  // why the record was refused; empty when ok
};

// Reads only within `record`, whatever its size.
ParseResult parseRequest(std::uint32_t ioControlCode, std::span<const std::uint8_t> record);

}  // namespace qx::sim
