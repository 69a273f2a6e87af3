#include "link/protocol.h"

#include <algorithm>

namespace qx::wire {

std::array<std::uint8_t, kSetTransferSizeRecordSize> makeSetTransferSizeRecord(std::uint8_t endpoint,
                                                                               std::uint32_t size) {
  std::array<std::uint8_t, kSetTransferSizeRecordSize> record{};
  record[kOffTransferSizeEndpoint] = endpoint;
  put32(record, kOffTransferSizeValue, size);
  return record;
}

void rebuildBulkInHeader(std::span<std::uint8_t, kBulkInRecordSize> record) {
  std::fill_n(record.begin(), kHeaderSize, std::uint8_t{0});
  record[kOffWaitForever] = 0;
  record[kOffEndpoint] = kBulkInEndpoint;
  put32(record, kOffIsoPacketLength, 0);
  put32(record, kOffBufferOffset, kHeaderSize);
  put32(record, kOffBufferLength, kScreenBytes);
}

std::array<std::uint8_t, kCommandRecordSize> makeCommandRecord(std::uint16_t command, std::uint16_t data) {
  std::array<std::uint8_t, kCommandRecordSize> record{};
  record[kOffReqType] = kVendorRequestType;
  record[kOffRequest] = kVendorRequest;
  put16(record, kOffValue, command);
  put16(record, kOffIndex, data);
  put16(record, kOffLength, 0);  // no data stage on the bus
  record[kOffEndpoint] = kControlEndpoint;
  put32(record, kOffBufferOffset, kHeaderSize);
  put32(record, kOffBufferLength, kCommandDataSize);
  return record;
}

std::array<std::uint8_t, kPacketRecordSize> makePacketRecord(std::span<const std::uint8_t, kPacketSize> packet) {
  std::array<std::uint8_t, kPacketRecordSize> record{};
  record[kOffEndpoint] = kBulkOutEndpoint;
  put32(record, kOffBufferOffset, kHeaderSize);
  put32(record, kOffBufferLength, kPacketSize);
  std::copy(packet.begin(), packet.end(), record.begin() + kHeaderSize);
  return record;
}

}  // namespace qx::wire
