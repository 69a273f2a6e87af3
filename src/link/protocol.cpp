/*
 * Builds the byte records and 64-byte packets the driver layer takes, and reads such records back
 * into a ParsedRequest. Each builder starts from a zeroed array and writes only the fields that
 * are not zero. Message and number packets reach the bus wrapped by makePacketRecord. parseRequest
 * picks a parser by request code; the control and bulk parsers share parseTransferHeader, which
 * checks the header's bounds before any later field is read. describeFault rebuilds a log line
 * from the fault and the record's own numbers.
 */
#include "link/protocol.h"

#include <algorithm>

namespace qx::wire {

std::array<std::uint8_t, kSetTransferSizeRecordSize> makeSetTransferSizeRecord(std::uint8_t endpoint,
                                                                               std::uint32_t size) {
  std::array<std::uint8_t, kSetTransferSizeRecordSize> record{};
  record[kOffTransferSizeEndpoint] = endpoint;
  le::put32(record, kOffTransferSizeValue, size);
  return record;
}

void rebuildBulkInHeader(std::span<std::uint8_t, kBulkInRecordSize> record) {
  // Only the header is cleared; the screen bytes of the previous pass stay in the data stage,
  // while the status fields the driver wrote back are zeroed.
  std::fill_n(record.begin(), kHeaderSize, std::uint8_t{0});
  record[kOffWaitForever] = 0;
  record[kOffEndpoint] = kBulkInEndpoint;
  le::put32(record, kOffIsoPacketLength, 0);
  // The data stage is then exactly the rest of the record, since kBulkInRecordSize is kHeaderSize
  // plus screen::kTransferBytes (39974 bytes in all).
  le::put32(record, kOffBufferOffset, kHeaderSize);
  le::put32(record, kOffBufferLength, screen::kTransferBytes);
}

std::array<std::uint8_t, kCommandRecordSize> makeCommandRecord(std::uint16_t command, std::uint16_t data) {
  std::array<std::uint8_t, kCommandRecordSize> record{};
  record[kOffReqType] = kVendorRequestType;
  record[kOffRequest] = kVendorRequest;
  le::put16(record, kOffValue, command);
  le::put16(record, kOffIndex, data);
  le::put16(record, kOffLength, 0);  // no data stage on the bus
  record[kOffEndpoint] = kControlEndpoint;
  le::put32(record, kOffBufferOffset, kHeaderSize);
  // The 8 declared data bytes stay zero; parseControl accepts the record because wLength 0 is not
  // more than BufferLength 8.
  le::put32(record, kOffBufferLength, kCommandDataSize);
  return record;
}

std::array<std::uint8_t, kPacketRecordSize> makePacketRecord(std::span<const std::uint8_t, kPacketSize> packet) {
  std::array<std::uint8_t, kPacketRecordSize> record{};
  record[kOffEndpoint] = kBulkOutEndpoint;
  le::put32(record, kOffBufferOffset, kHeaderSize);
  le::put32(record, kOffBufferLength, kPacketSize);
  // The packet fills bytes 38 to 101 of the 102-byte record.
  std::copy(packet.begin(), packet.end(), record.begin() + kHeaderSize);
  return record;
}

namespace {
std::uint16_t scaledTime(std::int32_t time) {
  // Computed in 32 bits as the instrument expects; only the low 16 bits travel.
  const auto scaled = static_cast<std::uint32_t>(time) * static_cast<std::uint32_t>(kPacketTimeScale);
  // Example: time 1000 gives 50000, which fits; time 2000 gives 100000, sent as 100000 - 65536 =
  // 34464; time -1 wraps to -50, sent as 65486.
  return static_cast<std::uint16_t>(scaled);
}
}  // namespace

std::array<std::uint8_t, kPacketSize> makeMessagePacket(std::int32_t time,
                                                        std::span<const std::uint8_t> text) {
  std::array<std::uint8_t, kPacketSize> packet{};
  packet[0] = kMessageMarker0;
  packet[1] = kMessageMarker1;
  const std::uint16_t t = scaledTime(time);
  // Most significant byte first here, unlike the number packet: 50000 (0xC350) puts 0xC3 in byte 2
  // and 0x50 in byte 3. Bytes 4 and 5 stay zero.
  packet[kMessageTimeHigh] = static_cast<std::uint8_t>(t >> 8);
  packet[kMessageTimeLow] = static_cast<std::uint8_t>(t);
  const std::size_t chars = std::min(text.size(), kMessageMaxChars);
  // Character k goes to odd byte 7 + 2k, and its high byte 6 + 2k stays zero; the 29th character
  // (k = 28) lands on byte 63, the packet's last.
  for (std::size_t k = 0; k < chars; ++k) packet[kMessageFirstCell + 2 * k + 1] = text[k];
  return packet;
}

std::string padNumberText(std::string_view text) {
  // The check keeps the result within kNumberTextChars: two blanks plus at most 14 characters is
  // 16, so resize only pads and never cuts text.
  if (text.size() > static_cast<std::size_t>(kNumberMaxInputChars)) return {};
  std::string padded = "  ";
  padded.append(text);
  // Example: "12.5" becomes two blanks, "12.5", then 10 blanks, 16 characters in all.
  padded.resize(kNumberTextChars, ' ');
  return padded;
}

std::array<std::uint8_t, kPacketSize> makeNumberPacket(std::int32_t x, std::int32_t y,
                                                       std::int32_t time,
                                                       std::span<const std::uint8_t> text) {
  std::array<std::uint8_t, kPacketSize> packet{};
  packet[0] = kNumberMarker0;
  packet[1] = kNumberMarker1;
  // Only the low 16 bits of X and Y are sent, so -1 goes out as 0xFFFF.
  le::put16(packet, kNumberX, static_cast<std::uint16_t>(x));
  le::put16(packet, kNumberY, static_cast<std::uint16_t>(y));
  le::put16(packet, kNumberTime, scaledTime(time));
  // Text longer than 16 bytes is cut; shorter text leaves the remaining bytes zero, since nothing
  // here pads it.
  const std::size_t chars = std::min(text.size(), kNumberTextChars);
  std::copy_n(text.begin(), chars, packet.begin() + kNumberText);
  return packet;
}

namespace {

// Always returns empty, so a parser can both record its fault and leave with a single return.
std::optional<ParsedRequest> faulty(RecordFault why, RecordFault* fault) {
  if (fault) *fault = why;
  return std::nullopt;
}

std::optional<ParsedRequest> parseSetTransferSize(std::span<const std::uint8_t> record, RecordFault* fault) {
  if (record.size() != kSetTransferSizeRecordSize) return faulty(RecordFault::TransferSizeRecordSize, fault);
  ParsedRequest parsed;
  parsed.kind = RequestKind::SetTransferSize;
  parsed.endpoint = record[kOffTransferSizeEndpoint];
  parsed.transferSize = le::get32(record, kOffTransferSizeValue);
  // A zero size is refused only after the record's length has been checked.
  if (parsed.transferSize == 0) return faulty(RecordFault::ZeroTransferSize, fault);
  return parsed;
}

// A transfer header whose data stage starts straight after it and ends within the record.
std::optional<ParsedRequest> parseTransferHeader(std::span<const std::uint8_t> record, RecordFault* fault) {
  // Must come first: the BufferOffset and BufferLength fields at bytes 30 to 37 lie inside the
  // header.
  if (record.size() < kHeaderSize) return faulty(RecordFault::HeaderCutShort, fault);
  if (le::get32(record, kOffBufferOffset) != kHeaderSize) return faulty(RecordFault::DataNotAfterHeader, fault);
  ParsedRequest parsed;
  parsed.dataLength = le::get32(record, kOffBufferLength);
  // Compared against the bytes left after the header rather than summed, so a BufferLength near
  // 2^32 cannot wrap. Example: a 46-byte record allows at most 8.
  if (parsed.dataLength > record.size() - kHeaderSize) return faulty(RecordFault::DataPastRecord, fault);
  parsed.endpoint = record[kOffEndpoint];
  return parsed;
}

std::optional<ParsedRequest> parseControl(std::span<const std::uint8_t> record, RecordFault* fault) {
  std::optional<ParsedRequest> parsed = parseTransferHeader(record, fault);
  if (!parsed) return parsed;
  parsed->kind = RequestKind::Control;
  // The endpoint is checked before the setup packet is read, so a refused record leaves only the
  // header fields filled.
  if (parsed->endpoint != kControlEndpoint) return faulty(RecordFault::ControlOffEndpointZero, fault);
  parsed->requestType = record[kOffReqType];
  parsed->request = record[kOffRequest];
  parsed->value = le::get16(record, kOffValue);
  parsed->index = le::get16(record, kOffIndex);
  parsed->length = le::get16(record, kOffLength);
  // wLength may be smaller than BufferLength, as with makeCommandRecord's 0 against 8.
  if (parsed->length > parsed->dataLength) return faulty(RecordFault::ControlLengthPastData, fault);
  return parsed;
}

std::optional<ParsedRequest> parseBulk(std::span<const std::uint8_t> record, RecordFault* fault) {
  std::optional<ParsedRequest> parsed = parseTransferHeader(record, fault);
  if (!parsed) return parsed;
  parsed->kind = RequestKind::Bulk;
  // The mask drops the direction bit: 0x80 is still endpoint 0 and is refused, while 0x82 is
  // endpoint 2 and passes.
  if ((parsed->endpoint & kEndpointNumberMask) == 0) return faulty(RecordFault::BulkOnEndpointZero, fault);
  if (parsed->dataLength == 0) return faulty(RecordFault::EmptyBulk, fault);
  return parsed;
}

}  // namespace

std::optional<ParsedRequest> parseRequest(std::uint32_t ioControlCode, std::span<const std::uint8_t> record,
                                          RecordFault* fault) {
  // Reset first, so that a successful parse leaves None behind.
  if (fault) *fault = RecordFault::None;
  switch (ioControlCode) {
    case kIoctlSetTransferSize: return parseSetTransferSize(record, fault);
    case kIoctlSendEp0ControlTransfer: return parseControl(record, fault);
    case kIoctlSendNonEp0Transfer: return parseBulk(record, fault);
    default: return faulty(RecordFault::UnknownCode, fault);
  }
}

// Digits are prepended one nibble at a time, so no leading zeros appear: 0x220020 gives
// "0x220020". The do-while gives "0x0" for zero.
std::string hexText(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + digits;
}

std::string describeFault(RecordFault fault, std::uint32_t ioControlCode, std::span<const std::uint8_t> record) {
  const std::string size = std::to_string(record.size());
  switch (fault) {
    case RecordFault::None: return "no fault";
    case RecordFault::UnknownCode: return "unknown request code " + hexText(ioControlCode);
    case RecordFault::TransferSizeRecordSize: return "set-transfer-size record of " + size + " bytes";
    case RecordFault::ZeroTransferSize: return "transfer size 0";
    case RecordFault::HeaderCutShort: return "record of " + size + " bytes is shorter than its header";
    default: break;
  }
  // The faults below are found in a whole header; a record without one is told as such
  // whatever fault the caller names.
  if (record.size() < kHeaderSize) return "record of " + size + " bytes is shorter than its header";
  // Read only once the record is known to hold a whole header; several cases below use it.
  const std::string bufferLength = std::to_string(le::get32(record, kOffBufferLength));
  switch (fault) {
    case RecordFault::DataNotAfterHeader: return "BufferOffset " + std::to_string(le::get32(record, kOffBufferOffset));
    case RecordFault::DataPastRecord: return "BufferLength " + bufferLength + " in a record of " + size + " bytes";
    // The endpoint is shown in hexadecimal so that the direction bit stays visible, as in 0x80.
    case RecordFault::ControlOffEndpointZero: return "control record for endpoint " + hexText(record[kOffEndpoint]);
    case RecordFault::ControlLengthPastData:
      return "wLength " + std::to_string(le::get16(record, kOffLength)) + " past a data stage of " + bufferLength +
             " bytes";
    case RecordFault::BulkOnEndpointZero: return "bulk transfer on endpoint " + hexText(record[kOffEndpoint]);
    case RecordFault::EmptyBulk: return "bulk transfer without a data stage";
    default: return "malformed record";
  }
}

}  // namespace qx::wire
