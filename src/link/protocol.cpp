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

namespace {
std::uint16_t scaledTime(std::int32_t time) {
  // Computed in 32 bits as the instrument expects; only the low 16 bits travel.
  const auto scaled = static_cast<std::uint32_t>(time) * static_cast<std::uint32_t>(kPacketTimeScale);
  return static_cast<std::uint16_t>(scaled);
}
}  // namespace

std::array<std::uint8_t, kPacketSize> makeMessagePacket(std::int32_t time,
                                                        std::span<const std::uint8_t> text) {
  std::array<std::uint8_t, kPacketSize> packet{};
  packet[0] = kMessageMarker0;
  packet[1] = kMessageMarker1;
  const std::uint16_t t = scaledTime(time);
  packet[kMessageTimeHigh] = static_cast<std::uint8_t>(t >> 8);
  packet[kMessageTimeLow] = static_cast<std::uint8_t>(t);
  const std::size_t chars = std::min(text.size(), kMessageMaxChars);
  for (std::size_t k = 0; k < chars; ++k) packet[kMessageFirstCell + 2 * k + 1] = text[k];
  return packet;
}

std::string padNumberText(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(kNumberMaxInputChars)) return {};
  std::string padded = "  ";
  padded.append(text);
  padded.resize(kNumberTextChars, ' ');
  return padded;
}

std::array<std::uint8_t, kPacketSize> makeNumberPacket(std::int32_t x, std::int32_t y,
                                                       std::int32_t time,
                                                       std::span<const std::uint8_t> text) {
  std::array<std::uint8_t, kPacketSize> packet{};
  packet[0] = kNumberMarker0;
  packet[1] = kNumberMarker1;
  put16(packet, kNumberX, static_cast<std::uint16_t>(x));
  put16(packet, kNumberY, static_cast<std::uint16_t>(y));
  put16(packet, kNumberTime, scaledTime(time));
  const std::size_t chars = std::min(text.size(), kNumberTextChars);
  std::copy_n(text.begin(), chars, packet.begin() + kNumberText);
  return packet;
}

}  // namespace qx::wire
