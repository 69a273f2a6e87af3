/*
 * Narrows the protocol parser's view of a record down to one of the four requests the simulated
 * unit serves. checkUnitRequest parses first and refuses with the parser's description on a
 * structural fault. Otherwise it passes the parsed fields and the raw record to a check for that
 * kind, which demands the exact lengths, endpoints and request codes the unit supports. The result
 * is either the typed request or a readable reason.
 */
#include "sim/sim_request.h"

#include "link/protocol.h"
#include "view/screen_format.h"

namespace qx::sim {
namespace {

// A refusal carries a default-built request, so callers must look at ok before using the request.
UnitRequestCheck refuse(std::string reason) { return {false, {}, std::move(reason)}; }
UnitRequestCheck accept(UnitRequest request) { return {true, request, {}}; }

UnitRequestCheck checkSetTransferSize(const wire::ParsedRequest& parsed, std::span<const std::uint8_t> r) {
  if (parsed.endpoint != wire::kBulkInEndpoint && parsed.endpoint != wire::kBulkOutEndpoint)
    return refuse("set-transfer-size for endpoint " + wire::hexText(parsed.endpoint) + ", which the unit does not have");
  // Every byte between the endpoint field and the value field must be zero; the offset of the
  // first non-zero byte goes into the reason.
  for (std::size_t i = wire::kOffTransferSizeEndpoint + 1; i < wire::kOffTransferSizeValue; ++i) {
    if (r[i] != 0) return refuse("set-transfer-size record with non-zero byte " + std::to_string(i));
  }
  return accept(SetTransferSizeRequest{parsed.endpoint, parsed.transferSize});
}

// The unit's data stage is exactly as long as the record says, not merely within it.
bool dataStageFillsRecord(const wire::ParsedRequest& parsed, std::span<const std::uint8_t> r, std::string& reason) {
  // For example, a record of kHeaderSize + 8 bytes passes only with a BufferLength of 8; a
  // BufferLength of 4 is refused.
  if (parsed.dataLength == r.size() - wire::kHeaderSize) return true;
  reason = "BufferLength " + std::to_string(parsed.dataLength) + " in a record of " + std::to_string(r.size()) +
           " bytes";
  return false;
}

// wLength is within the data stage (the parser's check), so at most kCommandDataSize here.
UnitRequestCheck checkCommand(const wire::ParsedRequest& parsed, std::span<const std::uint8_t> r) {
  std::string reason;
  // Length is checked before the request codes, so a record of the wrong size reports its size
  // rather than its codes.
  if (!dataStageFillsRecord(parsed, r, reason)) return refuse(reason);
  if (r.size() != wire::kCommandRecordSize) return refuse("control record of " + std::to_string(r.size()) + " bytes");
  if (parsed.requestType != wire::kVendorRequestType || parsed.request != wire::kVendorRequest)
    return refuse("control request " + wire::hexText(parsed.requestType) + "/" + wire::hexText(parsed.request) +
                  " is not the unit's");
  return accept(CommandRequest{parsed.value, parsed.index});
}

UnitRequestCheck checkBulk(const wire::ParsedRequest& parsed, std::span<const std::uint8_t> r) {
  std::string reason;
  if (!dataStageFillsRecord(parsed, r, reason)) return refuse(reason);
  switch (parsed.endpoint) {
    case wire::kBulkInEndpoint:
      // Each bulk direction takes exactly one unit of transfer, a whole screen inbound and a
      // single packet outbound; any other length is refused.
      if (parsed.dataLength != screen::kTransferBytes)
        return refuse("bulk IN of " + std::to_string(parsed.dataLength) + " bytes");
      return accept(ScreenRequest{});
    case wire::kBulkOutEndpoint:
      if (parsed.dataLength != wire::kPacketSize)
        return refuse("bulk OUT of " + std::to_string(parsed.dataLength) + " bytes");
      return accept(PacketRequest{});
    default:
      return refuse("bulk transfer on endpoint " + wire::hexText(parsed.endpoint));
  }
}

}  // namespace

UnitRequestCheck checkUnitRequest(std::uint32_t ioControlCode, std::span<const std::uint8_t> record) {
  wire::RecordFault fault = wire::RecordFault::None;
  const std::optional<wire::ParsedRequest> parsed = wire::parseRequest(ioControlCode, record, &fault);
  if (!parsed) return refuse(wire::describeFault(fault, ioControlCode, record));
  switch (parsed->kind) {
    case wire::RequestKind::SetTransferSize: return checkSetTransferSize(*parsed, record);
    case wire::RequestKind::Control: return checkCommand(*parsed, record);
    case wire::RequestKind::Bulk: return checkBulk(*parsed, record);
  }
  // Reached only for a kind value outside the enumeration.
  return refuse("unknown request kind");
}

}  // namespace qx::sim
