// The simulated unit on the driver seam: what it answers, that it keeps the seam's
// promise under every fault, and what it records.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "link/protocol.h"
#include "sim/instrument_screen.h"
#include "sim/sim_bus.h"
#include "sim/sim_driver.h"

namespace qx::sim {
namespace {

using namespace std::chrono_literals;
constexpr auto kNoHang = 5s;     // generous: only proves that nothing hung
constexpr auto kQuiet = 100ms;   // how long a request must stay unsignalled to count as pending

// A record to submit and the Completion the unit signals when it ends it. Kept behind a
// unique_ptr, so both keep their addresses while the request is in flight.
struct Request {
  std::vector<std::uint8_t> record;
  Completion done;
};

// Copies the given bytes into a new request.
std::unique_ptr<Request> requestOf(std::span<const std::uint8_t> bytes) {
  auto r = std::make_unique<Request>();
  r->record.assign(bytes.begin(), bytes.end());
  return r;
}

// A screen read: a record of kBulkInRecordSize with its header rebuilt. The data stage is left
// zero for the unit to fill.
std::unique_ptr<Request> screenRequest() {
  auto r = std::make_unique<Request>();
  r->record.resize(wire::kBulkInRecordSize);
  wire::rebuildBulkInHeader(std::span<std::uint8_t, wire::kBulkInRecordSize>(r->record.data(), wire::kBulkInRecordSize));
  return r;
}

std::unique_ptr<Request> commandRequest(std::uint16_t command, std::uint16_t data = 0) {
  return requestOf(wire::makeCommandRecord(command, data));
}

// A packet record whose 64 payload bytes all equal `fill`.
std::unique_ptr<Request> packetRequest(std::uint8_t fill) {
  std::array<std::uint8_t, wire::kPacketSize> packet{};
  packet.fill(fill);
  return requestOf(wire::makePacketRecord(packet));
}

// The bytes after the header; for a screen request these are where the screen arrives.
std::span<const std::uint8_t> dataStage(const Request& r) {
  return std::span<const std::uint8_t>(r.record).subspan(wire::kHeaderSize);
}

// Decodes a screen by the layout rules; `valid` says whether every index came once.
struct Decoded {
  IndexPicture picture;
  bool valid = true;
};

// Unlike a plain decoder, this checks that each index comes once. An index above 623 or a repeat
// marks the screen invalid, and that block is skipped. Pixels are written in order from 120·index,
// two per byte with the high nibble first.
Decoded decode(std::span<const std::uint8_t> screen) {
  Decoded out;
  std::set<int> seen;
  for (int n = 0; n < 624; ++n) {
    const std::uint8_t* block = screen.data() + 64 * n;
    const int index = block[2] * 256 + block[3];
    if (index > 623 || !seen.insert(index).second) {
      out.valid = false;
      continue;
    }
    for (int k = 0; k < 60; ++k) {
      out.picture.pixels[static_cast<std::size_t>(120 * index + 2 * k)] = block[4 + k] >> 4;
      out.picture.pixels[static_cast<std::size_t>(120 * index + 2 * k + 1)] = block[4 + k] & 0x0F;
    }
  }
  return out;
}

// True when any pixel inside r has the colour.
bool regionHas(const IndexPicture& p, const Rect& r, std::uint8_t colour) {
  for (int y = r.y; y < r.bottom(); ++y)
    for (int x = r.x; x < r.right(); ++x)
      if (p.at(x, y) == colour) return true;
  return false;
}

// The same sample pixel near the bottom-right of menu item i that the instrument tests use.
std::uint8_t menuItemFill(const IndexPicture& p, int i) {
  const Rect& m = layout::kMenu;
  return p.at(m.right() - 3, m.y + i * layout::kMenuItemHeight + layout::kMenuItemHeight - 5);
}

class SimUnitTest : public ::testing::Test {
 protected:
  // Adds one unit and opens it twice: a read handle for screens and set-size requests, and a write
  // handle for commands and packets. The tests that wait only kNoHang for a screen rely on frame
  // rate 0 not pacing screens.
  void SetUp() override {
    unit = bus.addUnit();
    ASSERT_TRUE(unit);
    unit->setFrameRate(0);
    reader = driver.open(unit->devicePath(), Access::Read);
    writer = driver.open(unit->devicePath(), Access::Write);
    ASSERT_TRUE(reader && writer);
  }

  // Submits and waits for the end; false when refused or not ended in time.
  bool run(DeviceHandle& handle, std::uint32_t code, Request& r) {
    // False when the unit refuses the request or it does not end within kNoHang. A refused request
    // is not waited on.
    return handle.submit(code, r.record, r.done) && r.done.event.wait(kNoHang);
  }

  // Requests one screen on the read handle, expects a full successful transfer, and decodes it.
  Decoded nextScreen() {
    auto r = screenRequest();
    EXPECT_TRUE(run(*reader, wire::kIoctlSendNonEp0Transfer, *r));
    EXPECT_TRUE(r->done.succeeded);
    EXPECT_EQ(r->done.bytesReturned, screen::kTransferBytes);
    return decode(dataStage(*r));
  }

  // Sends a command record on the write handle. A failing ASSERT here returns from this helper
  // only, not from the calling test.
  void send(std::uint16_t command, std::uint16_t data = 0) {
    auto r = commandRequest(command, data);
    ASSERT_TRUE(run(*writer, wire::kIoctlSendEp0ControlTransfer, *r));
    EXPECT_TRUE(r->done.succeeded);
  }

  SimBus bus;
  SimulatedDriver driver{bus};
  std::shared_ptr<SimUnit> unit;
  std::unique_ptr<DeviceHandle> reader, writer;
};

// The picture must equal the instrument painted at frame 0, which is the frame of its first
// refresh. The request must not be signalled again within kQuiet.
TEST_F(SimUnitTest, AScreenRequestReturnsTheInstrumentsPictureInTheStreamedLayout) {
  auto r = screenRequest();
  ASSERT_TRUE(run(*reader, wire::kIoctlSendNonEp0Transfer, *r));
  EXPECT_TRUE(r->done.succeeded);
  EXPECT_EQ(r->done.bytesReturned, screen::kTransferBytes);
  EXPECT_NE(dataStage(*r)[0], screen::kSkipMarker);
  const Decoded screen = decode(dataStage(*r));
  ASSERT_TRUE(screen.valid);
  IndexPicture expected;
  unit->instrument().paint(expected, 0, Instrument::Clock::now());
  EXPECT_TRUE(screen.picture.pixels == expected.pixels);
  EXPECT_FALSE(r->done.event.wait(kQuiet)) << "signalled a second time";
}

struct CommandCase {
  const char* name;
  std::vector<std::uint16_t> commands;  // key words go with kCommandKey, others alone
  // A check that must fail on the first screen and hold on the screen after the commands.
  bool (*shows)(const IndexPicture&);
};

class CommandsOnScreen : public SimUnitTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandsOnScreen, ShowOnTheNextScreen) {
  const Decoded before = nextScreen();
  ASSERT_FALSE(GetParam().shows(before.picture));
  for (std::uint16_t word : GetParam().commands) {
    // Words with the top bit set go alone as commands. kKeyEscape is sent as a key even if it
    // falls in that range. Every other word goes as data of kCommandKey.
    if (word >= 0x8000 && word != wire::kKeyEscape) send(word);
    else send(wire::kCommandKey, word);
  }
  EXPECT_TRUE(GetParam().shows(nextScreen().picture));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandsOnScreen,
    ::testing::Values(
        CommandCase{"DownMovesTheCursorRow", {wire::kKeyDown},
                    [](const IndexPicture& p) { return menuItemFill(p, 1) == colour::kTeal && menuItemFill(p, 0) == colour::kBlack; }},
        CommandCase{"ConnectShowsThePcMark", {wire::kCommandConnect},
                    [](const IndexPicture& p) { return regionHas(p, layout::kPcMark, colour::kLime); }},
        CommandCase{"LockShowsTheLockMark", {wire::kCommandLockKeys},
                    [](const IndexPicture& p) { return regionHas(p, layout::kLockMark, colour::kRed); }},
        CommandCase{"UnlockHidesItAgain", {wire::kCommandLockKeys, wire::kCommandUnlockKeys, wire::kKeyF2},
                    [](const IndexPicture& p) {
                      // Lock then unlock alone would end where it started, so the check would
                      // already hold before. F2 brings up page 1, whose fuchsia soft key covers
                      // (100, 220), so the first screen fails the check.
                      return !regionHas(p, layout::kLockMark, colour::kRed) && p.at(100, 220) == colour::kFuchsia;
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimUnitTest, RestartShowsTheBootPictureAndThenTheMainScreen) {
  // A 300 ms boot, so the first screen after restart is caught booting. During the boot, item 1's
  // sample is navy instead of a menu colour.
  unit->instrument().setBootTime(300ms);
  send(wire::kCommandKey, wire::kKeyDown);
  send(wire::kCommandRestart);
  const Decoded boot = nextScreen();
  EXPECT_EQ(menuItemFill(boot.picture, 1), colour::kNavy) << "the boot picture covers the menu";
  // Polls the instrument's status every 20 ms until the boot ends, bounded by kNoHang of real
  // time.
  const auto deadline = std::chrono::steady_clock::now() + kNoHang;
  while (unit->instrument().status(Instrument::Clock::now()).booting && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  const Decoded after = nextScreen();
  // The cursor back on item 0 shows that the Down sent before the restart was undone.
  EXPECT_EQ(menuItemFill(after.picture, 0), colour::kTeal) << "back on the main screen, cursor at the top";
}

TEST_F(SimUnitTest, AMessagePacketShowsOnTheNextScreen) {
  const Rect& a = layout::kAScan;
  // The top 12 rows of the A-scan, where a message shows in maroon.
  const Rect band{a.x, a.y, a.w, 12};
  ASSERT_FALSE(regionHas(nextScreen().picture, band, colour::kMaroon));
  std::array<std::uint8_t, wire::kPacketSize> packet{};
  packet[1] = 0x55;  // a message, kept until replaced
  packet[7] = 'A';
  auto r = requestOf(wire::makePacketRecord(packet));
  ASSERT_TRUE(run(*writer, wire::kIoctlSendNonEp0Transfer, *r));
  EXPECT_TRUE(regionHas(nextScreen().picture, band, colour::kMaroon));
}

// The trace moves at the instrument's own pace, however fast screens are asked for.
TEST_F(SimUnitTest, TheLiveTraceMovesBetweenScreensAsTheInstrumentsClockGoesOn) {
  const Decoded first = nextScreen();
  // Three periods of real time move the trace on by about three frames. The frame comes from the
  // unit's clock, not from how many screens were asked for.
  std::this_thread::sleep_for(3 * Instrument::kRefreshPeriod);
  const Decoded later = nextScreen();
  int changedInTrace = 0;
  const Rect& r = layout::kAScan;
  for (int y = r.y; y < r.bottom(); ++y)
    for (int x = r.x; x < r.right(); ++x) changedInTrace += first.picture.at(x, y) != later.picture.at(x, y);
  EXPECT_GT(changedInTrace, 50);
}

// The big-endian indices from bytes 2 and 3 of each of the 624 blocks, in arrival order.
std::vector<int> blockOrderOf(std::span<const std::uint8_t> screen) {
  std::vector<int> order;
  for (int n = 0; n < 624; ++n) order.push_back(screen[64 * n + 2] * 256 + screen[64 * n + 3]);
  return order;
}

// Each of three shuffled screens must decode validly with the cursor sample intact and end with
// block 623. Each order must also differ from the one before it.
TEST_F(SimUnitTest, ShuffledScreensComeInANewOrderEveryScreenWithTheLastBlockLast) {
  unit->setBlockOrder(BlockOrder::Shuffled);
  std::vector<std::vector<int>> orders;
  for (int i = 0; i < 3; ++i) {
    auto r = screenRequest();
    ASSERT_TRUE(run(*reader, wire::kIoctlSendNonEp0Transfer, *r));
    const Decoded screen = decode(dataStage(*r));
    EXPECT_TRUE(screen.valid);
    EXPECT_EQ(menuItemFill(screen.picture, 0), colour::kTeal) << "the picture survives the shuffle";
    orders.push_back(blockOrderOf(dataStage(*r)));
    EXPECT_EQ(orders.back().back(), 623);
  }
  EXPECT_NE(orders[0], orders[1]);
  EXPECT_NE(orders[1], orders[2]);
}

TEST_F(SimUnitTest, EveryRequestKindEndsOnceAndIsRecordedByteForByte) {
  auto size = requestOf(wire::makeSetTransferSizeRecord());
  auto command = commandRequest(wire::kCommandKey, wire::kKeyEnter);
  auto packet = packetRequest(0x5A);
  auto screenReq = screenRequest();
  // Copies taken before submitting, so the log can be compared with what was sent even after the
  // unit writes screen data into a record.
  const std::vector<std::uint8_t> sizeAsSent = size->record, commandAsSent = command->record,
                                  packetAsSent = packet->record, screenAsSent = screenReq->record;
  // Clears the log, so entries 0 to 3 below are exactly these four requests.
  unit->clearRequestLog();

  struct Expect {
    DeviceHandle* handle;
    std::uint32_t code;
    Request* request;
    std::uint32_t bytes;
  };
  // The four requests in submission order, each with its expected bytesReturned: set-size 0,
  // command 0, packet 64, screen 39936.
  for (const Expect& e : {Expect{reader.get(), wire::kIoctlSetTransferSize, size.get(), 0},
                          Expect{writer.get(), wire::kIoctlSendEp0ControlTransfer, command.get(), 0},
                          Expect{writer.get(), wire::kIoctlSendNonEp0Transfer, packet.get(), 64},
                          Expect{reader.get(), wire::kIoctlSendNonEp0Transfer, screenReq.get(), 39936}}) {
    ASSERT_TRUE(run(*e.handle, e.code, *e.request)) << std::hex << e.code;
    EXPECT_TRUE(e.request->done.succeeded);
    EXPECT_EQ(e.request->done.bytesReturned, e.bytes);
    EXPECT_FALSE(e.request->done.event.wait(kQuiet)) << "signalled a second time";
  }
  // The set-size record sets the bulk-in endpoint's transfer size.
  EXPECT_EQ(unit->transferSize(wire::kBulkInEndpoint), wire::kBulkInTransferSize);
  EXPECT_TRUE(unit->instrument().status(Instrument::Clock::now()).itemOpen) << "Enter reached the instrument";

  const std::vector<LoggedRequest> log = unit->requestLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].record, sizeAsSent);
  EXPECT_EQ(log[0].access, Access::Read);
  EXPECT_EQ(log[1].record, commandAsSent);
  EXPECT_EQ(log[1].ioControlCode, wire::kIoctlSendEp0ControlTransfer);
  EXPECT_EQ(log[1].access, Access::Write);
  EXPECT_EQ(log[2].record, packetAsSent);
  EXPECT_EQ(log[3].recordSize, wire::kBulkInRecordSize);
  // For the screen request only the first 38 bytes, its header, are kept in the log. recordSize
  // still reports the full record.
  EXPECT_EQ(log[3].record, std::vector<std::uint8_t>(screenAsSent.begin(), screenAsSent.begin() + 38));
  for (const LoggedRequest& entry : log) EXPECT_EQ(entry.outcome, RequestOutcome::Completed);
  EXPECT_EQ(log[3].bytesReturned, 39936u);
  // Sequence numbers grow in submission order.
  EXPECT_LT(log[0].sequence, log[3].sequence);
}

TEST_F(SimUnitTest, AFullLogKeepsTheNewestRequestsInOrderWithTheirOutcomes) {
  // Ten more requests than the log holds, so the ten oldest must be dropped.
  const std::size_t total = SimUnit::kLogCapacity + 10;
  for (std::size_t i = 0; i < total; ++i) {
    // Every record differs, so a misplaced entry shows; a refused one now and then too.
    auto r = commandRequest(wire::kCommandKey, static_cast<std::uint16_t>(i));
    // Every request whose index ends in 7 within each thousand is cut by one byte. The unit
    // refuses it, but the refusal is still logged.
    if (i % 1000 == 7) r->record.pop_back();
    if (i % 1000 == 7) EXPECT_FALSE(writer->submit(wire::kIoctlSendEp0ControlTransfer, r->record, r->done));
    else ASSERT_TRUE(run(*writer, wire::kIoctlSendEp0ControlTransfer, *r));
  }
  std::vector<LoggedRequest> log = unit->requestLog();
  ASSERT_EQ(log.size(), SimUnit::kLogCapacity);
  for (std::size_t k = 0; k < log.size(); ++k) {
    // For k = 0 this is request 10, the oldest one kept.
    const std::size_t i = total - log.size() + k;  // which request this entry must be
    // The key word i lands at kOffIndex in the command record, so each entry shows which request
    // it was.
    ASSERT_EQ(le::get16(log[k].record, wire::kOffIndex), static_cast<std::uint16_t>(i)) << k;
    if (k > 0) {
      // Kept entries have consecutive sequence numbers.
      ASSERT_EQ(log[k].sequence, log[k - 1].sequence + 1);
    }
    ASSERT_EQ(log[k].outcome, i % 1000 == 7 ? RequestOutcome::Refused : RequestOutcome::Completed) << k;
    // Refused entries carry a reason text; completed entries have none.
    ASSERT_EQ(log[k].refusal.empty(), i % 1000 != 7) << k;
  }

  // After clearing, the log starts again and holds only the one new request.
  unit->clearRequestLog();
  EXPECT_TRUE(unit->requestLog().empty());
  auto r = commandRequest(wire::kCommandConnect);
  ASSERT_TRUE(run(*writer, wire::kIoctlSendEp0ControlTransfer, *r));
  log = unit->requestLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].outcome, RequestOutcome::Completed);
}

struct Malformed {
  const char* name;
  std::uint32_t code;
  std::vector<std::uint8_t> record;
};

std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

template <typename Edit>
std::vector<std::uint8_t> edited(std::vector<std::uint8_t> record, Edit edit) {
  edit(record);
  return record;
}

// Each entry is a valid record of one kind that is emptied, cut short, changed in one field, or
// sent with the wrong code. The set-size record is 8 bytes, with its endpoint in byte 0 and its
// size in bytes 4 to 7.
std::vector<Malformed> malformedRecords() {
  const auto command = bytesOf(wire::makeCommandRecord(wire::kCommandKey, wire::kKeyEnter));
  std::array<std::uint8_t, 64> p{};
  const auto packet = bytesOf(wire::makePacketRecord(p));
  const auto size = bytesOf(wire::makeSetTransferSizeRecord());
  std::vector<std::uint8_t> screenRec(wire::kBulkInRecordSize);
  wire::rebuildBulkInHeader(std::span<std::uint8_t, wire::kBulkInRecordSize>(screenRec.data(), wire::kBulkInRecordSize));
  using V = std::vector<std::uint8_t>;
  constexpr auto ctl = wire::kIoctlSendEp0ControlTransfer;
  constexpr auto bulk = wire::kIoctlSendNonEp0Transfer;
  constexpr auto setSize = wire::kIoctlSetTransferSize;
  return {
      {"UnknownCode", 0x220000, command},
      {"EmptyControl", ctl, {}},
      {"EmptyBulk", bulk, {}},
      {"EmptySetSize", setSize, {}},
      {"HeaderCutShort", bulk, V(packet.begin(), packet.begin() + 37)},
      {"ControlOneByteShort", ctl, V(command.begin(), command.end() - 1)},
      {"ControlBufferOffset0", ctl, edited(command, [](V& r) { le::put32(r, wire::kOffBufferOffset, 0); })},
      {"ControlBufferLength9", ctl, edited(command, [](V& r) { le::put32(r, wire::kOffBufferLength, 9); })},
      {"ControlOnEndpoint82", ctl, edited(command, [](V& r) { r[wire::kOffEndpoint] = 0x82; })},
      {"ControlNotVendor", ctl, edited(command, [](V& r) { r[wire::kOffReqType] = 0xC0; })},
      {"ControlOtherRequest", ctl, edited(command, [](V& r) { r[wire::kOffRequest] = 0x0D; })},
      {"ControlWLengthPastData", ctl, edited(command, [](V& r) { le::put16(r, wire::kOffLength, 9); })},
      {"CommandThroughBulkCode", bulk, command},
      {"ScreenThroughControlCode", ctl, screenRec},
      {"ScreenOneByteShort", bulk, V(screenRec.begin(), screenRec.end() - 1)},
      {"ScreenBufferLengthOff", bulk, edited(screenRec, [](V& r) { le::put32(r, wire::kOffBufferLength, 39935); })},
      {"ScreenBufferOffset0", bulk, edited(screenRec, [](V& r) { le::put32(r, wire::kOffBufferOffset, 0); })},
      {"ScreenOnEndpoint81", bulk, edited(screenRec, [](V& r) { r[wire::kOffEndpoint] = 0x81; })},
      {"PacketOf63", bulk, edited(V(packet.begin(), packet.end() - 1), [](V& r) { le::put32(r, wire::kOffBufferLength, 63); })},
      {"PacketOnEndpoint02", bulk, edited(packet, [](V& r) { r[wire::kOffEndpoint] = 0x02; })},
      {"SetSizeOf7", setSize, V(size.begin(), size.end() - 1)},
      {"SetSizeOf9", setSize, edited(size, [](V& r) { r.push_back(0); })},
      {"SetSizeEndpoint01", setSize, edited(size, [](V& r) { r[0] = 0x01; })},
      {"SetSizeZero", setSize, edited(size, [](V& r) { le::put32(r, 4, 0); })},
      {"SetSizeStrayByte", setSize, edited(size, [](V& r) { r[2] = 1; })},
  };
}

class MalformedRecords : public SimUnitTest, public ::testing::WithParamInterface<Malformed> {};

// Both handles must refuse the record. Its Completion is never signalled and the record is left as
// it was. The last log entry is a refusal with a reason.
TEST_P(MalformedRecords, AreRefusedAtOnceUntouchedAndNeverSignalled) {
  Request r;
  r.record = GetParam().record;
  for (DeviceHandle* handle : {reader.get(), writer.get()}) {
    EXPECT_FALSE(handle->submit(GetParam().code, r.record, r.done));
  }
  EXPECT_FALSE(r.done.event.wait(kQuiet));
  EXPECT_EQ(r.record, GetParam().record);
  const std::vector<LoggedRequest> log = unit->requestLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().outcome, RequestOutcome::Refused);
  EXPECT_FALSE(log.back().refusal.empty());
  const std::vector<std::uint8_t>& sent = GetParam().record;
  // A record larger than kLoggedRecordBytes is logged as its header only; a shorter one is logged
  // whole. An empty record therefore logs no bytes, with recordSize 0.
  const std::size_t logged = sent.size() > SimUnit::kLoggedRecordBytes ? wire::kHeaderSize : sent.size();
  EXPECT_EQ(log.back().recordSize, sent.size());
  EXPECT_EQ(log.back().record, std::vector<std::uint8_t>(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(logged)));
}

INSTANTIATE_TEST_SUITE_P(Records, MalformedRecords, ::testing::ValuesIn(malformedRecords()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimUnitTest, RandomRecordsNeverCrashAndAcceptedOnesEndOnce) {
  // Fixed seed for repeatable runs. Codes 0 and 0xFFFFFFFF are not among the unit's three codes.
  std::mt19937 random(42);
  const std::uint32_t codes[] = {wire::kIoctlSetTransferSize, wire::kIoctlSendEp0ControlTransfer,
                                 wire::kIoctlSendNonEp0Transfer, 0, 0xFFFFFFFF};
  // Sizes around the 38-byte header and the 8-byte set-size record, plus a full screen record.
  const std::size_t sizes[] = {0, 1, 8, 37, 38, 46, 102, 200, wire::kBulkInRecordSize};
  for (int i = 0; i < 3000; ++i) {
    Request r;
    r.record.resize(sizes[random() % std::size(sizes)]);
    for (auto& b : r.record) b = static_cast<std::uint8_t>(random());
    // Keep some records close to valid ones, so the deeper checks run too.
    if (r.record.size() >= 38 && random() % 2) {
      le::put32(r.record, wire::kOffBufferOffset, 38);
      le::put32(r.record, wire::kOffBufferLength, static_cast<std::uint32_t>(r.record.size() - 38));
      r.record[wire::kOffEndpoint] = std::array<std::uint8_t, 4>{0x00, 0x82, 0x04, 0x40}[random() % 4];
    }
    // An accepted request must end within kNoHang. A successful wait consumes the signal, so a
    // second successful wait would mean a second end.
    if (reader->submit(codes[random() % std::size(codes)], r.record, r.done)) {
      ASSERT_TRUE(r.done.event.wait(kNoHang));
      ASSERT_FALSE(r.done.event.wait(0ms));
    }
  }
  // No request may be left pending once the loop is done.
  EXPECT_EQ(unit->outstandingRequests(), 0u);
}

// The refusal applies to both handles and leaves both Completions unsignalled. Once it is lifted,
// the same command request goes through.
TEST_F(SimUnitTest, RefusalFaultRefusesEveryRequestUntilLifted) {
  unit->setRefusing(true);
  auto command = commandRequest(wire::kCommandConnect);
  auto screenReq = screenRequest();
  EXPECT_FALSE(writer->submit(wire::kIoctlSendEp0ControlTransfer, command->record, command->done));
  EXPECT_FALSE(reader->submit(wire::kIoctlSendNonEp0Transfer, screenReq->record, screenReq->done));
  EXPECT_FALSE(command->done.event.wait(kQuiet));
  EXPECT_FALSE(screenReq->done.event.wait(0ms));
  unit->setRefusing(false);
  EXPECT_TRUE(run(*writer, wire::kIoctlSendEp0ControlTransfer, *command));
}

TEST_F(SimUnitTest, StalledRequestsWaitUntilCancelledOrTheStallEnds) {
  unit->setStalled(true);
  auto screenReq = screenRequest();
  auto command = commandRequest(wire::kCommandConnect);
  ASSERT_TRUE(reader->submit(wire::kIoctlSendNonEp0Transfer, screenReq->record, screenReq->done));
  ASSERT_TRUE(writer->submit(wire::kIoctlSendEp0ControlTransfer, command->record, command->done));
  EXPECT_FALSE(screenReq->done.event.wait(kQuiet));

  // cancel() returns only once the request has ended; the other handle's stays.
  EXPECT_TRUE(reader->cancel());
  EXPECT_TRUE(screenReq->done.event.wait(0ms));
  EXPECT_FALSE(screenReq->done.succeeded);
  EXPECT_EQ(screenReq->done.bytesReturned, 0u);
  // Cancelling the read handle leaves the write handle's command pending.
  EXPECT_FALSE(command->done.event.wait(0ms));

  unit->setStalled(false);
  ASSERT_TRUE(command->done.event.wait(kNoHang));
  EXPECT_TRUE(command->done.succeeded);
  const std::vector<LoggedRequest> log = unit->requestLog();
  // The cancelled screen and the completed command are the last two log entries, in the order they
  // ended.
  EXPECT_EQ(log[log.size() - 2].outcome, RequestOutcome::Cancelled);
  EXPECT_EQ(log.back().outcome, RequestOutcome::Completed);
}

// Destroying the handle ends both of its stalled requests before reset() returns, so both are
// already signalled.
TEST_F(SimUnitTest, DestroyingAHandleEndsItsRequestsFirst) {
  unit->setStalled(true);
  auto a = screenRequest(), b = screenRequest();
  ASSERT_TRUE(reader->submit(wire::kIoctlSendNonEp0Transfer, a->record, a->done));
  ASSERT_TRUE(reader->submit(wire::kIoctlSendNonEp0Transfer, b->record, b->done));
  reader.reset();
  EXPECT_TRUE(a->done.event.wait(0ms));
  EXPECT_TRUE(b->done.event.wait(0ms));
  EXPECT_EQ(unit->outstandingRequests(), 0u);
}

TEST_F(SimUnitTest, UnplugEndsRequestsInFlightAndOnlyNewHandlesWorkAfterReplug) {
  unit->setStalled(true);
  auto inFlight = screenRequest();
  ASSERT_TRUE(reader->submit(wire::kIoctlSendNonEp0Transfer, inFlight->record, inFlight->done));

  // Unplugging fails the request in flight, and the log records it as Failed.
  ASSERT_TRUE(bus.unplug(unit->devicePath()));
  ASSERT_TRUE(inFlight->done.event.wait(kNoHang));
  EXPECT_FALSE(inFlight->done.succeeded);
  EXPECT_EQ(unit->requestLog().back().outcome, RequestOutcome::Failed);

  auto later = commandRequest(wire::kCommandConnect);
  // The handle opened before the unplug now refuses, and the path cannot be opened while
  // unplugged.
  EXPECT_FALSE(writer->submit(wire::kIoctlSendEp0ControlTransfer, later->record, later->done));
  OpenFailure why = OpenFailure::None;
  EXPECT_FALSE(driver.open(unit->devicePath(), Access::Write, &why));
  EXPECT_EQ(why, OpenFailure::NotFound);
  EXPECT_TRUE(writer->cancel()) << "cancel still works on a dead handle";

  unit->setStalled(false);
  // After replugging, the old handle stays dead and only a newly opened one works.
  ASSERT_TRUE(bus.plugIn(unit->devicePath()));
  EXPECT_FALSE(writer->submit(wire::kIoctlSendEp0ControlTransfer, later->record, later->done))
      << "a handle from before the unplug stays dead";
  auto fresh = driver.open(unit->devicePath(), Access::Write, &why);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(run(*fresh, wire::kIoctlSendEp0ControlTransfer, *later));
  // The refused submits never signalled `later`, so only run's wait took its signal and no second
  // one follows.
  EXPECT_FALSE(later->done.event.wait(kQuiet));
}

TEST_F(SimUnitTest, BusErrorsEndTheNextScreensAtOnceAndLeaveTheHandlesUsable) {
  // A screen request waiting on a unit that does not answer still meets the bus error.
  unit->setStalled(true);
  auto waiting = screenRequest();
  ASSERT_TRUE(reader->submit(wire::kIoctlSendNonEp0Transfer, waiting->record, waiting->done));
  EXPECT_FALSE(waiting->done.event.wait(kQuiet));
  // Three errors: the waiting screen request takes the first one at once.
  unit->injectBusErrors(3);
  ASSERT_TRUE(waiting->done.event.wait(kNoHang));
  EXPECT_EQ(waiting->done.end, TransferEnd::BusError);
  EXPECT_FALSE(waiting->done.succeeded);
  unit->setStalled(false);

  // The other two errors go to the next two screens, each ending with no bytes. The commands sent
  // between them go through.
  for (int i = 0; i < 2; ++i) {
    auto r = screenRequest();
    ASSERT_TRUE(run(*reader, wire::kIoctlSendNonEp0Transfer, *r));
    EXPECT_EQ(r->done.end, TransferEnd::BusError);
    EXPECT_EQ(r->done.bytesReturned, 0u);
    send(wire::kCommandKey, wire::kKeyEnter);  // the command endpoint is not affected
  }
  // All three injected errors are used up.
  EXPECT_EQ(unit->busErrorsLeft(), 0u);
  EXPECT_TRUE(nextScreen().valid) << "the same handle streams again";
  const std::vector<LoggedRequest> log = unit->requestLog();
  // All three ends are logged as BusError.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const LoggedRequest& e) { return e.outcome == RequestOutcome::BusError; }), 3);
}

TEST_F(SimUnitTest, AHaltedScreenEndpointStallsUntilAHandleClearsTheHalt) {
  unit->setFrameRate(0.1);  // a screen served normally would take seconds
  unit->setEndpointHalted(true);
  // Both screens end as Stall right away. run waits at most kNoHang of 5 s, while a screen at 0.1
  // per second would take 10 s.
  for (int i = 0; i < 2; ++i) {
    auto r = screenRequest();
    ASSERT_TRUE(run(*reader, wire::kIoctlSendNonEp0Transfer, *r));
    EXPECT_EQ(r->done.end, TransferEnd::Stall);
  }
  send(wire::kCommandConnect);  // control requests still go through

  EXPECT_EQ(reader->clearHalt(0x33), Recovery::Failed) << "no such endpoint";
  EXPECT_TRUE(unit->endpointHalted());
  // Clearing the bulk-in endpoint through a handle lifts the halt.
  EXPECT_EQ(reader->clearHalt(wire::kBulkInEndpoint), Recovery::Done);
  EXPECT_FALSE(unit->endpointHalted());
  // Back to unpaced, so the next screen comes at once.
  unit->setFrameRate(0);
  EXPECT_TRUE(nextScreen().valid);
  // Entry 1 is the second halted screen request.
  EXPECT_EQ(unit->requestLog()[1].outcome, RequestOutcome::Stalled);

  // Lifted from outside, as the demo's "back to normal" does.
  unit->setEndpointHalted(true);
  unit->setEndpointHalted(false);
  EXPECT_TRUE(nextScreen().valid);
}

TEST_F(SimUnitTest, AResetEndsWhatIsInFlightOnEveryHandleAndStartsTheUnitAfresh) {
  unit->setStalled(true);
  auto screenReq = screenRequest();
  auto command = commandRequest(wire::kCommandConnect);
  ASSERT_TRUE(reader->submit(wire::kIoctlSendNonEp0Transfer, screenReq->record, screenReq->done));
  ASSERT_TRUE(writer->submit(wire::kIoctlSendEp0ControlTransfer, command->record, command->done));
  // Halting the endpoint ends the stalled screen request.
  unit->setEndpointHalted(true);
  ASSERT_TRUE(screenReq->done.event.wait(kNoHang)) << "the halt ends the waiting screen request";
  unit->injectBusErrors(1);

  // A reset through the read handle also cancels the write handle's command, and it returns only
  // once that command has ended. It counts one reset and clears the halt.
  EXPECT_EQ(reader->reset(), Recovery::Done);
  EXPECT_TRUE(command->done.event.wait(0ms)) << "reset returns once the other handle's request has ended";
  EXPECT_EQ(command->done.end, TransferEnd::Cancelled);
  EXPECT_EQ(unit->resets(), 1u);
  EXPECT_FALSE(unit->endpointHalted());
  EXPECT_EQ(unit->busErrorsLeft(), 1u) << "bus errors come from the cable, not the unit";
  unit->setStalled(false);
  // Clears the leftover bus error so the next screen decodes.
  unit->injectBusErrors(0);
  EXPECT_TRUE(nextScreen().valid);
  send(wire::kCommandKey, wire::kKeyUp);
}

TEST_F(SimUnitTest, MendingAHandleOfAnUnpluggedUnitReportsItGone) {
  ASSERT_TRUE(bus.unplug(unit->devicePath()));
  // On an unplugged unit, both ways of mending a handle report Gone.
  EXPECT_EQ(reader->reset(), Recovery::Gone);
  EXPECT_EQ(reader->clearHalt(wire::kBulkInEndpoint), Recovery::Gone);
  ASSERT_TRUE(bus.plugIn(unit->devicePath()));
  EXPECT_EQ(writer->reset(), Recovery::Gone) << "a handle from before the unplug stays dead";
  // Attempts that reported Gone do not count as resets.
  EXPECT_EQ(unit->resets(), 0u);
  auto fresh = driver.open(unit->devicePath(), Access::Read);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->reset(), Recovery::Done);
}

TEST_F(SimUnitTest, ShortScreensReturnOnlyTheFirstBytes) {
  // Tries 0 bytes, 1 byte, 1000 bytes, one byte short of a screen, and more than a screen; the
  // last is capped at 39936.
  for (std::uint32_t bytes : {0u, 1u, 1000u, 39935u, 50000u}) {
    unit->setShortScreens(bytes);
    auto r = screenRequest();
    // The data stage is pre-filled with 0xEE, so bytes the unit did not write stay 0xEE.
    std::fill(r->record.begin() + 38, r->record.end(), std::uint8_t{0xEE});
    ASSERT_TRUE(run(*reader, wire::kIoctlSendNonEp0Transfer, *r));
    const std::size_t expected = std::min<std::size_t>(bytes, screen::kTransferBytes);
    EXPECT_EQ(r->done.bytesReturned, expected);
    const auto data = dataStage(*r);
    EXPECT_TRUE(std::all_of(data.begin() + static_cast<std::ptrdiff_t>(expected), data.end(),
                            [](std::uint8_t b) { return b == 0xEE; }))
        << bytes << " bytes: the rest of the data stage must stay as it was";
    // With at least one whole 64-byte block, byte 3 is the low byte of the first block's index and
    // must be 0, for example with 1000 bytes.
    if (expected >= 64) {
      EXPECT_EQ(data[3], 0) << "starts as a screen does, with block 0";
    }
  }
}

// Over 40 garbage screens, none decodes as valid. The first byte is the skip marker on some of
// them but not on all 40.
TEST_F(SimUnitTest, GarbageIsNoScreenAndSometimesStartsWithTheSkipMarker) {
  unit->setGarbage(true);
  int skipMarkers = 0;
  for (int i = 0; i < 40; ++i) {
    auto r = screenRequest();
    ASSERT_TRUE(run(*reader, wire::kIoctlSendNonEp0Transfer, *r));
    EXPECT_EQ(r->done.bytesReturned, screen::kTransferBytes);
    EXPECT_FALSE(decode(dataStage(*r)).valid);
    skipMarkers += dataStage(*r)[0] == screen::kSkipMarker;
  }
  EXPECT_GT(skipMarkers, 0);
  EXPECT_LT(skipMarkers, 40);
  unit->setGarbage(false);
  EXPECT_TRUE(nextScreen().valid);
}

TEST_F(SimUnitTest, PacedScreensStillCome) {
  // Paced at 100 screens a second, three screens must still arrive within kNoHang.
  unit->setFrameRate(100);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(nextScreen().valid);
}

TEST_F(SimUnitTest, ReadAndWriteHandlesWorkAtTheSameTime) {
  unit->setFrameRate(0.2);  // the next screen is seconds away
  auto screenReq = screenRequest();
  ASSERT_TRUE(reader->submit(wire::kIoctlSendNonEp0Transfer, screenReq->record, screenReq->done));
  // The command on the write handle completes while the screen request is still waiting.
  send(wire::kCommandConnect);  // not held up behind the screen
  EXPECT_FALSE(screenReq->done.event.wait(0ms));
  // Cancel ends the waiting screen before it returns.
  EXPECT_TRUE(reader->cancel());
  EXPECT_TRUE(screenReq->done.event.wait(0ms));
}

// The bus, the driver and the unit are destroyed at the end of the block while the handle lives
// on. Afterwards both submit and cancel return false, and destroying the handle comes last.
TEST(SimUnitLifetime, AHandleThatOutlivesItsUnitRefusesEverything) {
  std::unique_ptr<DeviceHandle> handle;
  {
    SimBus bus;
    SimulatedDriver driver(bus);
    auto unit = bus.addUnit();
    handle = driver.open(unit->devicePath(), Access::Write);
    ASSERT_TRUE(handle);
  }
  auto r = commandRequest(wire::kCommandConnect);
  EXPECT_FALSE(handle->submit(wire::kIoctlSendEp0ControlTransfer, r->record, r->done));
  EXPECT_FALSE(handle->cancel());
  handle.reset();
}

// A stalled screen request is pending when the unit and the bus go. It must still end,
// unsuccessfully, within kNoHang.
TEST(SimUnitLifetime, DestroyingTheUnitEndsItsRequests) {
  auto bus = std::make_unique<SimBus>();
  SimulatedDriver driver(*bus);
  auto unit = bus->addUnit();
  unit->setStalled(true);
  auto handle = driver.open(unit->devicePath(), Access::Read);
  auto r = screenRequest();
  ASSERT_TRUE(handle->submit(wire::kIoctlSendNonEp0Transfer, r->record, r->done));
  unit.reset();
  bus.reset();
  ASSERT_TRUE(r->done.event.wait(kNoHang));
  EXPECT_FALSE(r->done.succeeded);
}

// Faults switched while several threads submit: every accepted request must end exactly
// once, and nothing may hang.
TEST(SimUnitStress, FaultsSwitchedUnderLoadKeepThePromise) {
  SimBus bus;
  SimulatedDriver driver(bus);
  auto unit = bus.addUnit();
  // Paced at 500 screens a second, so screens end often under load.
  unit->setFrameRate(500);
  std::atomic<bool> stop{false};
  // violations counts ends signalled twice and cancels that returned before the end. ended counts
  // the accepted requests that ended.
  std::atomic<int> violations{0}, ended{0};

  // Each client reopens when it has no handle, submits one request, waits 20 ms, and cancels if
  // the request has not ended. On refusal it drops the handle only when the unit is unplugged,
  // since an old handle stays dead after an unplug. A refusal while plugged in retries with the
  // same handle.
  auto client = [&](Access access, bool screens) {
    std::unique_ptr<DeviceHandle> handle;
    while (!stop) {
      if (!handle) handle = driver.open(unit->devicePath(), access);
      if (!handle) {
        std::this_thread::yield();
        continue;
      }
      auto r = screens ? screenRequest() : commandRequest(wire::kCommandKey, wire::kKeyDown);
      const std::uint32_t code = screens ? wire::kIoctlSendNonEp0Transfer : wire::kIoctlSendEp0ControlTransfer;
      if (!handle->submit(code, r->record, r->done)) {
        if (!unit->pluggedIn()) handle.reset();
        continue;
      }
      if (!r->done.event.wait(20ms)) {
        handle->cancel();
        if (!r->done.event.wait(0ms)) ++violations;  // cancel returned before the end
      }
      if (r->done.event.wait(0ms)) ++violations;  // signalled twice
      ++ended;
    }
  };
  std::vector<std::thread> clients;
  clients.emplace_back(client, Access::Read, true);
  clients.emplace_back(client, Access::Read, true);
  clients.emplace_back(client, Access::Write, false);

  // Makes 200 fault changes from seed 7, 2 ms apart.
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    switch (random() % 9) {
      case 0: unit->setStalled(random() % 2); break;
      case 1: unit->setRefusing(random() % 4 == 0); break;
      case 2: unit->setGarbage(random() % 2); break;
      case 3: unit->setShortScreens(random() % 2 ? std::optional<std::uint32_t>(random() % 40000) : std::nullopt); break;
      case 4: bus.unplug(unit->devicePath()); break;
      case 5: bus.plugIn(unit->devicePath()); break;
      case 6: unit->injectBusErrors(random() % 5); break;
      case 7: unit->setEndpointHalted(random() % 2); break;
      case 8:
        // A reset through a newly opened write handle, which ends the requests in flight on every
        // handle.
        if (auto handle = driver.open(unit->devicePath(), Access::Write)) handle->reset();
        break;
    }
    std::this_thread::sleep_for(2ms);
  }
  // The stall and the halt are lifted before stopping, so the clients' last requests can end
  // without being held. Every accepted request must then have ended.
  unit->setStalled(false);
  unit->setEndpointHalted(false);
  stop = true;
  for (auto& t : clients) t.join();
  EXPECT_EQ(violations, 0);
  EXPECT_GT(ended, 0);
  EXPECT_EQ(unit->outstandingRequests(), 0u);
}

}  // namespace
}  // namespace qx::sim
