#pragma once
// Wire facts of the QXC2207 interface unit: the request records the driver layer takes,
// the driver request codes, endpoints, vendor request, command words and key bits.
// Every other file names these constants; none repeats a number from here.
//
// A request record is a 38-byte transfer header followed at once by its data stage.
// All multi-byte header fields are little-endian. Senders zero the whole record first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/little_endian.h"
#include "view/screen_format.h"

namespace qx::wire {

// ---- transfer header (38 bytes, packed) -------------------------------------------
inline constexpr std::size_t kHeaderSize = 38;
// setup packet, bytes 0-11
inline constexpr std::size_t kOffReqType = 0;        // bmReqType, 8 bits
inline constexpr std::size_t kOffRequest = 1;        // bRequest, 8 bits
inline constexpr std::size_t kOffValue = 2;          // wValue, 16 bits
inline constexpr std::size_t kOffIndex = 4;          // wIndex, 16 bits
inline constexpr std::size_t kOffLength = 6;         // wLength, 16 bits
inline constexpr std::size_t kOffTimeOut = 8;        // ulTimeOut, 32 bits
inline constexpr std::size_t kOffWaitForever = 12;   // boolean byte
inline constexpr std::size_t kOffEndpoint = 13;      // ucEndpointAddress
inline constexpr std::size_t kOffNtStatus = 14;      // 32 bits, written back, never read
inline constexpr std::size_t kOffUsbdStatus = 18;    // 32 bits, written back, never read
inline constexpr std::size_t kOffIsoPacketOffset = 22;
inline constexpr std::size_t kOffIsoPacketLength = 26;
inline constexpr std::size_t kOffBufferOffset = 30;  // always kHeaderSize
inline constexpr std::size_t kOffBufferLength = 34;  // bytes of the data stage

// ---- driver request codes ----------------------------------------------------------
inline constexpr std::uint32_t kIoctlSendEp0ControlTransfer = 0x220020;
inline constexpr std::uint32_t kIoctlSendNonEp0Transfer = 0x220024;
inline constexpr std::uint32_t kIoctlSetTransferSize = 0x220038;

// ---- endpoints ----------------------------------------------------------------------
inline constexpr std::uint8_t kEndpointNumberMask = 0x0F;  // bit 7 of an address is the direction
inline constexpr std::uint8_t kControlEndpoint = 0x00;
inline constexpr std::uint8_t kBulkInEndpoint = 0x82;   // screens
inline constexpr std::uint8_t kBulkOutEndpoint = 0x04;  // message and number packets

// ---- set-transfer-size request (8 bytes, no transfer header) -------------------------
inline constexpr std::size_t kSetTransferSizeRecordSize = 8;
inline constexpr std::size_t kOffTransferSizeEndpoint = 0;  // bytes 1-3 stay zero
inline constexpr std::size_t kOffTransferSizeValue = 4;     // 32 bits
inline constexpr std::uint32_t kBulkInTransferSize = 4352;

// ---- bulk-IN request: one whole screen (its layout: view/screen_format.h) --------------
inline constexpr std::size_t kBulkInRecordSize = kHeaderSize + screen::kTransferBytes;  // 39974

// ---- vendor command on endpoint 0 -----------------------------------------------------
inline constexpr std::uint8_t kVendorRequestType = 0x40;  // vendor, host to device, device
inline constexpr std::uint8_t kVendorRequest = 0x0C;
inline constexpr std::size_t kCommandDataSize = 8;  // declared in BufferLength; wLength is 0
inline constexpr std::size_t kCommandRecordSize = kHeaderSize + kCommandDataSize;  // 46

// ---- 64-byte packets to endpoint 0x04 --------------------------------------------------
inline constexpr std::size_t kPacketSize = 64;
inline constexpr std::size_t kPacketRecordSize = kHeaderSize + kPacketSize;  // 102
inline constexpr std::int32_t kPacketTimeScale = 50;  // Time is sent as Time x 50, low 16 bits

// message packet: 00 55, Time x 50 big-endian, 00 00, then one 16-bit cell a character
inline constexpr std::uint8_t kMessageMarker0 = 0x00;
inline constexpr std::uint8_t kMessageMarker1 = 0x55;
inline constexpr std::size_t kMessageTimeHigh = 2;
inline constexpr std::size_t kMessageTimeLow = 3;
inline constexpr std::size_t kMessageFirstCell = 6;  // character k: high byte 6 + 2k, code 7 + 2k
inline constexpr std::size_t kMessageMaxChars = (kPacketSize - kMessageFirstCell) / 2;  // 29

// number packet: 55 DD, X, Y, Time x 50 (each little-endian), 16 text bytes
inline constexpr std::uint8_t kNumberMarker0 = 0x55;
inline constexpr std::uint8_t kNumberMarker1 = 0xDD;
inline constexpr std::size_t kNumberX = 2;
inline constexpr std::size_t kNumberY = 4;
inline constexpr std::size_t kNumberTime = 6;
inline constexpr std::size_t kNumberText = 8;
inline constexpr std::size_t kNumberTextChars = 16;
inline constexpr int kNumberMaxInputChars = 14;  // padded with two leading blanks

// ---- command words (wValue) and data words (wIndex) -------------------------------------
inline constexpr std::uint16_t kCommandConnect = 0xAAAA;
inline constexpr std::uint16_t kCommandKey = 0x80EE;  // data word: one key bit
inline constexpr std::uint16_t kCommandRestart = 0x80AA;
inline constexpr std::uint16_t kCommandLockKeys = 0x8011;
inline constexpr std::uint16_t kCommandUnlockKeys = 0x8022;

// Key bits follow the controls of the front panel, not the labels printed above them:
// the key under "Calibration" is Programms_BitBtn, under "Test" Calibration_BitBtn,
// under "Memory" Test_BitBtn and under "Help" Memory_BitBtn.
inline constexpr std::uint16_t kKeyEnter = 0x0001;
inline constexpr std::uint16_t kKeyF4 = 0x0002;
inline constexpr std::uint16_t kKeyDown = 0x0004;
inline constexpr std::uint16_t kKeyLeft = 0x0008;
inline constexpr std::uint16_t kKeyUp = 0x0010;
inline constexpr std::uint16_t kKeyRight = 0x0020;
inline constexpr std::uint16_t kKeyRightScreen = 0x0040;
inline constexpr std::uint16_t kKeyF2 = 0x0080;
inline constexpr std::uint16_t kKeyF1 = 0x0100;
inline constexpr std::uint16_t kKeyLeftScreen = 0x0200;
inline constexpr std::uint16_t kKeyCalibration = 0x0400;  // Calibration_BitBtn, label "Test"
inline constexpr std::uint16_t kKeyProgramms = 0x0800;    // Programms_BitBtn, label "Calibration"
inline constexpr std::uint16_t kKeyMemory = 0x1000;       // Memory_BitBtn "?", label "Help"
inline constexpr std::uint16_t kKeyTest = 0x2000;         // Test_BitBtn, label "Memory"
inline constexpr std::uint16_t kKeyF3 = 0x4000;
inline constexpr std::uint16_t kKeyEscape = 0x8000;

// What a press of the instrument's key with `keyBit` sends.
struct CommandPair {
  std::uint16_t command;
  std::uint16_t data;
};
constexpr CommandPair KeyPressCommand(std::uint16_t keyBit) { return {kCommandKey, keyBit}; }

// ---- USB identity of the unit -------------------------------------------------------------
inline constexpr std::uint16_t kVendorId = 0xBBBB;
inline constexpr std::uint16_t kProductId = 0x4470;
inline constexpr const char* kHardwareId = "USB\\VID_BBBB&PID_4470";

// ---- record builders ------------------------------------------------------------------------
// The set-transfer-size request for the screen endpoint.
std::array<std::uint8_t, kSetTransferSizeRecordSize> makeSetTransferSizeRecord(
    std::uint8_t endpoint = kBulkInEndpoint, std::uint32_t size = kBulkInTransferSize);

// Rewrites the 38-byte header of a bulk-IN record in place; the data stage keeps what the
// last request left in it. Allocates nothing: the data thread calls it on every pass.
void rebuildBulkInHeader(std::span<std::uint8_t, kBulkInRecordSize> record);

// The vendor control request carrying one command word and one data word.
std::array<std::uint8_t, kCommandRecordSize> makeCommandRecord(std::uint16_t command,
                                                               std::uint16_t data);

// A 64-byte packet to the OUT endpoint, wrapped in its transfer header.
std::array<std::uint8_t, kPacketRecordSize> makePacketRecord(
    std::span<const std::uint8_t, kPacketSize> packet);

// The message packet: `time` x 50 (low 16 bits, most significant byte first), then one
// 16-bit cell per character code. Only the first kMessageMaxChars codes fit; the rest
// of `text` is not sent.
std::array<std::uint8_t, kPacketSize> makeMessagePacket(std::int32_t time,
                                                        std::span<const std::uint8_t> text);

// The number text as the instrument shows it: two blanks, then `text`, then blanks up to
// kNumberTextChars; the empty text when `text` is longer than kNumberMaxInputChars.
std::string padNumberText(std::string_view text);

// The number packet: X, Y and `time` x 50 (low 16 bits each, least significant byte
// first), then the padded text's codes, one byte each; at most kNumberTextChars of them.
std::array<std::uint8_t, kPacketSize> makeNumberPacket(std::int32_t x, std::int32_t y,
                                                       std::int32_t time,
                                                       std::span<const std::uint8_t> text);

// ---- reading a request record ------------------------------------------------------------
// What every side under the driver seam (link/driver.h) reads from a record before it acts
// on it. Only the record's structure is checked here; a side may refuse more (the
// simulated unit takes only the requests the unit serves).
enum class RequestKind : std::uint8_t { SetTransferSize, Control, Bulk };

struct ParsedRequest {
  RequestKind kind = RequestKind::SetTransferSize;
  std::uint8_t endpoint = 0;       // set-transfer-size: the endpoint named; bulk: the transfer's
  std::uint32_t transferSize = 0;  // set-transfer-size: above 0
  std::uint32_t dataLength = 0;    // control and bulk: BufferLength, within the record
  // control: the setup packet as it goes on the bus
  std::uint8_t requestType = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;  // wLength, at most dataLength
};

// Why a record is refused.
enum class RecordFault : std::uint8_t {
  None,
  UnknownCode,
  TransferSizeRecordSize,  // the set-transfer-size record is not kSetTransferSizeRecordSize bytes
  ZeroTransferSize,
  HeaderCutShort,          // fewer than kHeaderSize bytes
  DataNotAfterHeader,      // BufferOffset is not kHeaderSize
  DataPastRecord,          // BufferLength runs past the end of the record
  ControlOffEndpointZero,
  ControlLengthPastData,   // wLength is more than BufferLength
  BulkOnEndpointZero,
  EmptyBulk,               // BufferLength 0
};

// Reads only within `record`, whatever its size, and allocates nothing (the data thread's
// requests are read on every pass). Empty for a malformed record, whose fault goes to
// `fault` when given.
std::optional<ParsedRequest> parseRequest(std::uint32_t ioControlCode, std::span<const std::uint8_t> record,
                                          RecordFault* fault = nullptr);

// The fault of `record` in a few words with the numbers that make it one, for a log.
std::string describeFault(RecordFault fault, std::uint32_t ioControlCode, std::span<const std::uint8_t> record);

// "0x" and `value` in upper-case hexadecimal digits, as the request logs write codes.
std::string hexText(std::uint32_t value);

}  // namespace qx::wire
