#include "sim/sim_request.h"

#include "link/protocol.h"

namespace qx::sim {
namespace {

using namespace qx::wire;

ParseResult refuse(std::string reason) { return {false, {}, std::move(reason)}; }
ParseResult accept(ParsedRequest request) { return {true, request, {}}; }

std::string hex(std::uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), digits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return "0x" + s;
}

ParseResult parseSetTransferSize(std::span<const std::uint8_t> r) {
  if (r.size() != kSetTransferSizeRecordSize)
    return refuse("set-transfer-size record of " + std::to_string(r.size()) + " bytes");
  const std::uint8_t endpoint = r[kOffTransferSizeEndpoint];
  if (endpoint != kBulkInEndpoint && endpoint != kBulkOutEndpoint)
    return refuse("set-transfer-size for endpoint " + hex(endpoint) + ", which the unit does not have");
  for (std::size_t i = kOffTransferSizeEndpoint + 1; i < kOffTransferSizeValue; ++i) {
    if (r[i] != 0) return refuse("set-transfer-size record with non-zero byte " + std::to_string(i));
  }
  const std::uint32_t size = get32(r, kOffTransferSizeValue);
  if (size == 0) return refuse("transfer size 0");
  return accept(SetTransferSizeRequest{endpoint, size});
}

// The checks every transfer record shares: a whole header, the data straight after it,
// and a data stage exactly as long as the record says.
bool checkTransferHeader(std::span<const std::uint8_t> r, std::string& reason) {
  if (r.size() < kHeaderSize) {
    reason = "record of " + std::to_string(r.size()) + " bytes is shorter than its header";
    return false;
  }
  if (get32(r, kOffBufferOffset) != kHeaderSize) {
    reason = "BufferOffset " + std::to_string(get32(r, kOffBufferOffset));
    return false;
  }
  if (get32(r, kOffBufferLength) != r.size() - kHeaderSize) {
    reason = "BufferLength " + std::to_string(get32(r, kOffBufferLength)) + " in a record of " +
             std::to_string(r.size()) + " bytes";
    return false;
  }
  return true;
}

ParseResult parseControl(std::span<const std::uint8_t> r) {
  std::string reason;
  if (!checkTransferHeader(r, reason)) return refuse(reason);
  if (r.size() != kCommandRecordSize) return refuse("control record of " + std::to_string(r.size()) + " bytes");
  if (r[kOffEndpoint] != kControlEndpoint) return refuse("control record for endpoint " + hex(r[kOffEndpoint]));
  if (r[kOffReqType] != kVendorRequestType || r[kOffRequest] != kVendorRequest)
    return refuse("control request " + hex(r[kOffReqType]) + "/" + hex(r[kOffRequest]) + " is not the unit's");
  if (get16(r, kOffLength) > kCommandDataSize) return refuse("wLength " + std::to_string(get16(r, kOffLength)));
  return accept(CommandRequest{get16(r, kOffValue), get16(r, kOffIndex)});
}

ParseResult parseBulk(std::span<const std::uint8_t> r) {
  std::string reason;
  if (!checkTransferHeader(r, reason)) return refuse(reason);
  const std::size_t dataBytes = r.size() - kHeaderSize;
  switch (r[kOffEndpoint]) {
    case kBulkInEndpoint:
      if (dataBytes != kScreenBytes) return refuse("bulk IN of " + std::to_string(dataBytes) + " bytes");
      return accept(ScreenRequest{});
    case kBulkOutEndpoint:
      if (dataBytes != kPacketSize) return refuse("bulk OUT of " + std::to_string(dataBytes) + " bytes");
      return accept(PacketRequest{});
    default:
      return refuse("bulk transfer on endpoint " + hex(r[kOffEndpoint]));
  }
}

}  // namespace

ParseResult parseRequest(std::uint32_t ioControlCode, std::span<const std::uint8_t> record) {
  switch (ioControlCode) {
    case kIoctlSetTransferSize: return parseSetTransferSize(record);
    case kIoctlSendEp0ControlTransfer: return parseControl(record);
    case kIoctlSendNonEp0Transfer: return parseBulk(record);
    default: return refuse("unknown request code " + hex(ioControlCode));
  }
}

}  // namespace qx::sim
