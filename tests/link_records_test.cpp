// The records and packets the link puts on the wire, byte for byte, and how the sides
// under the driver seam read a record back.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/protocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads whitespace-separated tokens, each as base 16, and narrows each one to a byte; "00 55 86
// A0" gives four bytes. A token that is not hex makes std::stoul throw.
Bytes hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string piece;
  while (in >> piece) out.push_back(static_cast<std::uint8_t>(std::stoul(piece, nullptr, 16)));
  return out;
}

// A zero buffer of `size` with `pieces` written at their offsets.
Bytes zerosWith(std::size_t size, std::initializer_list<std::pair<std::size_t, Bytes>> pieces) {
  // Later pieces overwrite earlier ones where they overlap, and each piece must fit inside `size`.
  Bytes out(size, 0);
  for (const auto& [offset, bytes] : pieces) std::copy(bytes.begin(), bytes.end(), out.begin() + offset);
  return out;
}

// Copies any container with begin and end into a byte vector, so the arrays the builders return
// can be compared against hand-written Bytes.
template <typename C>
Bytes bytesOf(const C& c) {
  return Bytes(c.begin(), c.end());
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Passes the string's characters to the builder as raw bytes; the builder applies the Time scaling
// and the 29-character limit.
Bytes messagePacket(std::int32_t time, const std::string& s) {
  return bytesOf(qx::wire::makeMessagePacket(time, text(s)));
}
// Pads the text before building, as the wire expects. A text over 14 characters pads to the empty
// string, so the packet then carries no text.
Bytes numberPacket(std::int32_t x, std::int32_t y, std::int32_t time, const std::string& s) {
  const std::string padded = qx::wire::padNumberText(s);
  return bytesOf(qx::wire::makeNumberPacket(x, y, time, text(padded)));
}

// One builder output checked against bytes written by hand; `name` labels the case in
// SCOPED_TRACE.
struct RecordCase {
  const char* name;
  Bytes actual;
  Bytes expected;
};

TEST(LinkRecords, MatchTheWireByteForByte) {
  // 29 characters is what a message data stage holds. fullMessage is the 6-byte head followed by a
  // zero byte and the character for each letter: 6 + 58 = 64 bytes, a whole packet. 0x32 in the
  // head is Time 1 times 50.
  const std::string alphabet29 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012";
  Bytes fullMessage = hex("00 55 00 32 00 00");
  for (char c : alphabet29) {
    fullMessage.push_back(0);
    fullMessage.push_back(static_cast<std::uint8_t>(c));
  }

  // Time goes on the wire times 50, keeping the low 16 bits. Examples: 2000 × 50 = 100000 =
  // 0x186A0, which becomes 86 A0, and -1 × 50 = -50, which becomes FF CE. Message packets put the
  // high byte first and number packets put the low byte first.
  const std::vector<RecordCase> cases = {
      {"Enter key command record", bytesOf(qx::wire::makeCommandRecord(0x80EE, 0x0001)),
       zerosWith(46, {{0, hex("40 0C EE 80 01 00 00 00")},  // setup packet: vendor OUT, 0x0C, wValue, wIndex, wLength 0
                      {30, hex("26")},                      // BufferOffset 38
                      {34, hex("08")}})},                   // BufferLength 8, data stage zero
      {"command words keep four digits", bytesOf(qx::wire::makeCommandRecord(0x000A, 0x0000)),
       zerosWith(46, {{0, hex("40 0C 0A 00 00 00")}, {30, hex("26")}, {34, hex("08")}})},
      {"message packet record", bytesOf(qx::wire::makePacketRecord(qx::wire::makeMessagePacket(2, text("AB")))),
       zerosWith(102, {{13, hex("04")},  // OUT endpoint
                       {30, hex("26")},  // BufferOffset 38
                       {34, hex("40")},  // BufferLength 64
                       {38, hex("00 55 00 64 00 00 00 41 00 42")}})},
      {"message Time 2000 keeps the low 16 bits, high byte first", messagePacket(2000, ""),
       zerosWith(64, {{0, hex("00 55 86 A0")}})},
      {"message Time -1", messagePacket(-1, ""), zerosWith(64, {{0, hex("00 55 FF CE")}})},
      {"message of 29 characters fills the data stage", messagePacket(1, alphabet29), fullMessage},
      {"message of 30 and more characters sends the first 29", messagePacket(1, alphabet29 + "3456789"),
       fullMessage},
      {"number packet", numberPacket(1, 2, 1, "12"),
       zerosWith(64, {{0, hex("55 DD 01 00 02 00 32 00")},  // markers, X, Y, Time x 50, low byte first
                      {8, hex("20 20 31 32 20 20 20 20 20 20 20 20 20 20 20 20")}})},
      {"number Time 2000, low byte first", numberPacket(0, 0, 2000, "1"),
       zerosWith(64, {{0, hex("55 DD 00 00 00 00 A0 86")}, {8, hex("20 20 31 20 20 20 20 20 20 20 20 20 20 20 20 20")}})},
      {"number Time -1 and negative X, Y", numberPacket(-1, -2, -1, "1"),
       zerosWith(64, {{0, hex("55 DD FF FF FE FF CE FF")}, {8, hex("20 20 31 20 20 20 20 20 20 20 20 20 20 20 20 20")}})},
      {"number text of 14 characters", numberPacket(0, 0, 0, "ABCDEFGHIJKLMN"),
       zerosWith(64, {{0, hex("55 DD")}, {8, hex("20 20 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E")}})},
      {"empty number text is 16 blanks", numberPacket(0, 0, 0, ""),
       zerosWith(64, {{0, hex("55 DD")}, {8, Bytes(16, 0x20)}})},
      {"number text over 14 characters sends no text", numberPacket(0, 0, 0, "ABCDEFGHIJKLMNO"),
       zerosWith(64, {{0, hex("55 DD")}})},
      {"set transfer size", bytesOf(qx::wire::makeSetTransferSizeRecord()), hex("82 00 00 00 00 11 00 00")},
  };
  for (const auto& c : cases) {
    // Names the failing case so that a mismatch points to one row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

// The padding is two leading blanks plus the text, filled with blanks to 16 characters. Fourteen
// characters is the most that fits, so a 15-character text yields the empty string.
TEST(LinkRecords, PaddedNumberTexts) {
  EXPECT_EQ(qx::wire::padNumberText("12"), "  12            ");
  EXPECT_EQ(qx::wire::padNumberText("ABCDEFGHIJKLMN"), "  ABCDEFGHIJKLMN");
  EXPECT_EQ(qx::wire::padNumberText(""), std::string(16, ' '));
  EXPECT_EQ(qx::wire::padNumberText("ABCDEFGHIJKLMNO"), "");
}

TEST(LinkRecords, BulkInHeaderIsRebuiltAndTheDataKept) {
  std::array<std::uint8_t, qx::wire::kBulkInRecordSize> record;
  // The 0xA5 fill shows which bytes the rebuild touches and which it leaves alone.
  record.fill(0xA5);  // what a previous request and its answer left behind
  qx::wire::rebuildBulkInHeader(record);
  const Bytes header(record.begin(), record.begin() + qx::wire::kHeaderSize);
  // The expected header holds 39936 = 0x9C00, written low byte first as 00 9C 00 00.
  EXPECT_EQ(header, zerosWith(38, {{13, hex("82")},           // IN endpoint
                                   {30, hex("26")},           // BufferOffset 38
                                   {34, hex("00 9C 00 00")}}))  // BufferLength 39936
      ;
  // Every byte after the header still holds 0xA5, so only the first kHeaderSize bytes are
  // rewritten and the answer area is kept.
  EXPECT_TRUE(std::all_of(record.begin() + qx::wire::kHeaderSize, record.end(), [](auto b) { return b == 0xA5; }));
}

// Records as they arrive from a caller, written out by hand so that the parser is checked
// against the wire and not against the builders.
const Bytes kKeyCommand = zerosWith(46, {{0, hex("40 0C EE 80 01 00 00 00")}, {30, hex("26")}, {34, hex("08")}});
// 102 bytes are a 38-byte header plus a 64-byte data stage, and BufferLength 0x40 covers all of
// it.
const Bytes kPacket = zerosWith(102, {{13, hex("04")}, {30, hex("26")}, {34, hex("40")}});
// Endpoint 0x82 followed by a transfer size read low byte first from bytes 4 to 7: 00 11 00 00 is
// 0x1100, or 4352.
const Bytes kSetSize = hex("82 00 00 00 00 11 00 00");

// Takes the record by value, so the shared constants stay intact while one field is changed per
// case.
Bytes with(Bytes record, std::size_t offset, const std::string& bytes) {
  const Bytes piece = hex(bytes);
  std::copy(piece.begin(), piece.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
  return record;
}

TEST(LinkRecords, ParserReadsEachKindOfRecord) {
  using qx::wire::RequestKind;
  constexpr auto kBulk = qx::wire::kIoctlSendNonEp0Transfer;
  // A header-only image of a screen request: IN endpoint 0x82, BufferLength 0x9C00 = 39936,
  // everything else zero.
  const Bytes screen = zerosWith(qx::wire::kBulkInRecordSize, {{13, hex("82")}, {30, hex("26")}, {34, hex("00 9C")}});

  // Starting from UnknownCode proves that a successful parse writes None rather than leaving the
  // value alone.
  qx::wire::RecordFault fault = qx::wire::RecordFault::UnknownCode;
  auto parsed = qx::wire::parseRequest(qx::wire::kIoctlSendEp0ControlTransfer, kKeyCommand, &fault);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(fault, qx::wire::RecordFault::None);
  EXPECT_EQ(parsed->kind, RequestKind::Control);
  EXPECT_EQ(parsed->requestType, 0x40);
  EXPECT_EQ(parsed->request, 0x0C);
  EXPECT_EQ(parsed->value, 0x80EE);
  EXPECT_EQ(parsed->index, 0x0001);
  EXPECT_EQ(parsed->length, 0);
  EXPECT_EQ(parsed->dataLength, 8u);

  // The fault pointer is left out here; a parse must work without it.
  parsed = qx::wire::parseRequest(kBulk, screen);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, RequestKind::Bulk);
  EXPECT_EQ(parsed->endpoint, 0x82);
  EXPECT_EQ(parsed->dataLength, 39936u);

  // A data stage shorter than the bytes after the header is the caller's to choose.
  parsed = qx::wire::parseRequest(kBulk, with(kPacket, 34, "10"));
  // BufferLength 0x10 = 16 while 64 bytes follow the header; a shorter data stage is accepted.
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->endpoint, 0x04);
  EXPECT_EQ(parsed->dataLength, 16u);

  parsed = qx::wire::parseRequest(qx::wire::kIoctlSetTransferSize, kSetSize);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, RequestKind::SetTransferSize);
  EXPECT_EQ(parsed->endpoint, 0x82);
  // 4352 is the 00 11 00 00 of kSetSize read low byte first.
  EXPECT_EQ(parsed->transferSize, 4352u);
}

struct FaultCase {
  const char* name;
  std::uint32_t code;
  Bytes record;
  qx::wire::RecordFault fault;
};

// Each case breaks one field of an otherwise valid record. The offsets used are: 6, the setup
// packet's wLength; 13, the endpoint; 30, BufferOffset; 34, BufferLength.
TEST(LinkRecords, ParserNamesWhatIsWrongWithARecord) {
  using qx::wire::RecordFault;
  constexpr auto kControl = qx::wire::kIoctlSendEp0ControlTransfer;
  constexpr auto kBulk = qx::wire::kIoctlSendNonEp0Transfer;
  constexpr auto kSize = qx::wire::kIoctlSetTransferSize;
  // 0x41 is 65 bytes against the 64 that follow the header. FF FF FF FF plus offset 38 would
  // overflow 32 bits, and it must still read as past the record. wLength 9 exceeds the 8-byte data
  // stage.
  const FaultCase cases[] = {
      {"unknown request code", 0x220000, kKeyCommand, RecordFault::UnknownCode},
      {"set-transfer-size of 7 bytes", kSize, Bytes(kSetSize.begin(), kSetSize.end() - 1),
       RecordFault::TransferSizeRecordSize},
      {"set-transfer-size of 9 bytes", kSize, with(Bytes(9, 0), 0, "82 00 00 00 00 11"),
       RecordFault::TransferSizeRecordSize},
      {"transfer size 0", kSize, hex("82 00 00 00 00 00 00 00"), RecordFault::ZeroTransferSize},
      {"no record at all", kControl, {}, RecordFault::HeaderCutShort},
      {"header of 37 bytes", kBulk, Bytes(kPacket.begin(), kPacket.begin() + 37), RecordFault::HeaderCutShort},
      {"BufferOffset 0", kControl, with(kKeyCommand, 30, "00"), RecordFault::DataNotAfterHeader},
      {"BufferLength one past the record", kBulk, with(kPacket, 34, "41"), RecordFault::DataPastRecord},
      {"BufferLength that wraps", kBulk, with(kPacket, 34, "FF FF FF FF"), RecordFault::DataPastRecord},
      {"control on endpoint 0x82", kControl, with(kKeyCommand, 13, "82"), RecordFault::ControlOffEndpointZero},
      {"wLength past the data stage", kControl, with(kKeyCommand, 6, "09"), RecordFault::ControlLengthPastData},
      {"bulk on endpoint 0", kBulk, with(kPacket, 13, "00"), RecordFault::BulkOnEndpointZero},
      {"bulk on endpoint 0 IN", kBulk, with(kPacket, 13, "80"), RecordFault::BulkOnEndpointZero},
      {"bulk without a data stage", kBulk, with(kPacket, 34, "00"), RecordFault::EmptyBulk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from None shows that each failing parse writes its own fault.
    qx::wire::RecordFault fault = RecordFault::None;
    EXPECT_FALSE(qx::wire::parseRequest(c.code, c.record, &fault));
    EXPECT_EQ(fault, c.fault);
    // Every fault named here must come with a non-empty description built from the code and the
    // record.
    EXPECT_FALSE(qx::wire::describeFault(fault, c.code, c.record).empty());
  }
}

}  // namespace
