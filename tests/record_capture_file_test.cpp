// Capture files on their own: what the writer puts in comes back out of the reader event
// for event; a file cut short anywhere reads up to its last complete chunk; foreign files
// are refused with the offset; a damaged chunk is skipped and said, the sound chunks after
// it read, and damage is told from a cut; a disk that fills up leaves a readable file.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "link/little_endian.h"
#include "record/capture_format.h"
#include "record/capture_reader.h"
#include "record/capture_writer.h"
#include "sim/screen_generator.h"

namespace {

using namespace qx::record;
using Screen = std::array<std::uint8_t, qx::screen::kTransferBytes>;

// Keeps what the writer wrote in memory; `limit` bytes fit, then the "disk" is full.
class MemorySink : public CaptureSink {
 public:
  MemorySink(std::vector<std::uint8_t>& out, std::size_t limit = SIZE_MAX) : out_(out), limit_(limit) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    const std::size_t room = limit_ - std::min(limit_, out_.size());
    out_.insert(out_.end(), bytes.begin(), bytes.begin() + std::min(room, bytes.size()));
    return bytes.size() <= room;
  }
  bool sync() override { return true; }
  std::string errorText() const override { return "No space left on device"; }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t limit_;
};

struct Written {
  enum Kind { kScreen, kCommand } kind = kScreen;
  std::uint64_t timeUs = 0;
  Screen screen{};
  bool succeeded = true;
  std::uint32_t bytes = 0;
  std::uint8_t end = 1;  // how the transfer ended, as the data thread reports it
  CommandEvent command;
};

// A stream like the unit's: screens that mostly repeat with small changes, a random one,
// a failed transfer, and commands between them.
std::vector<Written> sampleStream(int screens) {
  std::mt19937 random(7);
  std::vector<Written> out;
  Screen screen{};
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i * 31);
  for (int n = 0; n < screens; ++n) {
    Written w;
    w.kind = Written::kScreen;
    w.timeUs = std::uint64_t(n) * 40000;
    screen[random() % screen.size()] ^= 0x5A;
    if (n == 9) std::generate(screen.begin(), screen.end(), [&] { return std::uint8_t(random()); });
    w.screen = screen;
    w.succeeded = n != 13;
    w.end = w.succeeded ? 1 : 3;
    w.bytes = w.succeeded ? qx::screen::kTransferBytes : 4352;
    out.push_back(w);
    if (n % 11 == 3) {
      Written c;
      c.kind = Written::kCommand;
      c.timeUs = w.timeUs + 17;
      c.command.kind = static_cast<CommandKind>(n % 3);
      c.command.ok = n % 2 == 0;
      c.command.bytesReturned = 64;
      c.command.record = std::vector<std::uint8_t>(46 + n, std::uint8_t(n));
      c.command.logLine = "Command = 80EEh Data 0001h OK " + std::to_string(n);
      out.push_back(c);
    }
  }
  return out;
}

CaptureHeader sampleHeader() {
  CaptureHeader h;
  h.programVersion = "9.8.7";
  h.startTimeMs = 1'700'000'000'123;
  h.unitName = "\\\\.\\QXC2207-0";
  h.devicePath = "/dev/bus/usb/001/004";
  h.properties = {{0x0C, {'Q', 'X', 0}}, {0x1C, {4, 0, 0, 0}}};
  return h;
}

bool writeStream(CaptureSink* sink, const std::vector<Written>& stream, bool finish = true) {
  CaptureWriter writer(std::unique_ptr<CaptureSink>(sink), WriterOptions{5, 3});
  bool ok = writer.begin(sampleHeader());
  for (const Written& w : stream) {
    ok = ok && (w.kind == Written::kScreen ? writer.addScreen(w.timeUs, w.succeeded, w.bytes, w.screen, w.end)
                                           : writer.addCommand(w.timeUs, w.command));
  }
  return finish ? ok && writer.finish() : ok && writer.flushChunk();
}

// Reads every event and checks each against what was written; returns how many matched.
std::size_t readAndCompare(CaptureReader& reader, const std::vector<Written>& stream) {
  CaptureEvent e;
  std::size_t n = 0;
  while (reader.next(e)) {
    EXPECT_LT(n, stream.size());
    if (n >= stream.size()) break;
    const Written& w = stream[n];
    EXPECT_EQ(e.timeUs, w.timeUs) << "event " << n;
    if (w.kind == Written::kScreen) {
      EXPECT_EQ(e.kind, EventKind::Screen) << "event " << n;
      EXPECT_TRUE(std::equal(w.screen.begin(), w.screen.end(), e.screen.data.begin())) << "event " << n;
      EXPECT_EQ(e.screen.succeeded, w.succeeded);
      EXPECT_EQ(e.screen.bytesReturned, w.bytes);
      EXPECT_EQ(e.screen.transferEnd, w.end);
    } else {
      EXPECT_EQ(e.kind, EventKind::Command) << "event " << n;
      EXPECT_EQ(e.command.kind, w.command.kind);
      EXPECT_EQ(e.command.ok, w.command.ok);
      EXPECT_EQ(e.command.bytesReturned, w.command.bytesReturned);
      EXPECT_EQ(e.command.record, w.command.record);
      EXPECT_EQ(e.command.logLine, w.command.logLine);
    }
    ++n;
  }
  return n;
}

// Offsets where each chunk starts, and where the end record starts, found by walking the
// file as the layout says.
std::vector<std::size_t> chunkStarts(const std::vector<std::uint8_t>& file) {
  std::vector<std::size_t> starts;
  std::size_t at = format::kFileHeaderFixedSize + qx::le::get32(file, 12);
  if (at + 4 <= file.size() && std::equal(format::kSpareHeaderMagic.begin(), format::kSpareHeaderMagic.end(), file.begin() + at))
    at += format::kSpareHeaderHeadSize + qx::le::get32(file, at + 4);
  while (at + 4 <= file.size()) {
    starts.push_back(at);
    if (std::equal(format::kEndMagic.begin(), format::kEndMagic.end(), file.begin() + at)) break;
    at += format::kChunkHeaderSize + qx::le::get32(file, at + 4);
  }
  return starts;
}

TEST(CaptureFile, EveryEventComesBackAsWritten) {
  std::vector<std::uint8_t> file;
  const auto stream = sampleStream(40);
  ASSERT_TRUE(writeStream(new MemorySink(file), stream));
  CaptureError error;
  auto reader = CaptureReader::fromMemory(file, &error);
  ASSERT_TRUE(reader) << error.text();
  const CaptureHeader& h = reader->header();
  EXPECT_EQ(h.version, format::kVersion);
  EXPECT_EQ(h.programVersion, "9.8.7");
  EXPECT_EQ(h.startTimeMs, 1'700'000'000'123);
  EXPECT_EQ(h.unitName, sampleHeader().unitName);
  EXPECT_EQ(h.devicePath, sampleHeader().devicePath);
  ASSERT_EQ(h.properties.size(), 2u);
  EXPECT_EQ(h.properties[1].code, 0x1Cu);
  EXPECT_EQ(h.properties[1].value, (std::vector<std::uint8_t>{4, 0, 0, 0}));
  EXPECT_EQ(readAndCompare(*reader, stream), stream.size());
  EXPECT_EQ(reader->end(), CaptureEnd::Complete);
  EXPECT_EQ(reader->screensRead(), 40u);

  reader->rewind();  // a second pass gives the same events (replay loops this way)
  EXPECT_EQ(readAndCompare(*reader, stream), stream.size());
}

TEST(CaptureFile, ScreensInAnyBlockOrderComeBackExactAndSmall) {
  // The same picture each time with its blocks in a new order, and a few blocks whose
  // index is out of range or twice in a screen: the delta goes by block index.
  std::vector<Written> stream;
  const auto packed = qx::sim::encodeScreen(qx::sim::composeTypicalScreen(1));
  for (int n = 0; n < 50; ++n) {
    Written w;
    w.timeUs = std::uint64_t(n) * 40000;
    w.bytes = qx::screen::kTransferBytes;
    qx::sim::arrangeBlocks(packed, w.screen, qx::sim::BlockOrder::Shuffled, std::uint32_t(n));
    if (n % 7 == 3) {
      w.screen[64 * 5 + 2] = 0xFF;                                       // index beyond the screen
      std::copy_n(w.screen.begin() + 64 * 9, 64, w.screen.begin() + 64 * 10);  // an index twice
    }
    stream.push_back(w);
  }
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(writeStream(new MemorySink(file), stream));
  CaptureError error;
  auto reader = CaptureReader::fromMemory(file, &error);
  ASSERT_TRUE(reader) << error.text();
  EXPECT_EQ(readAndCompare(*reader, stream), stream.size());
  EXPECT_EQ(reader->end(), CaptureEnd::Complete);
  // A whole screen starts each chunk of five; the other four cost next to nothing. A
  // delta by position, not by index, leaves a shuffled screen several times this size.
  EXPECT_LT(file.size(), stream.size() * qx::screen::kTransferBytes / 10);
}

// The chunk of `screens` as the writer could store it: every screen after the first as
// its delta, or every one as it is.
std::vector<std::uint8_t> chunkOf(std::span<const Written> screens, bool deltas) {
  std::vector<std::uint8_t> raw;
  Screen stored{};
  namespace fmt = qx::record::format;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const Written& w = screens[i];
    const bool delta = deltas && i > 0;
    std::uint8_t head[fmt::kEventHeadSize + fmt::kScreenFixedSize] = {fmt::kEventScreen};
    qx::le::put64(head, 1, w.timeUs);
    head[fmt::kEventHeadSize] = static_cast<std::uint8_t>(fmt::kScreenSucceeded | (delta ? fmt::kScreenDelta : 0) |
                                                          (w.end << fmt::kScreenEndShift));
    qx::le::put32(head, fmt::kEventHeadSize + 1, w.bytes);
    raw.insert(raw.end(), std::begin(head), std::end(head));
    if (delta) {
      fmt::BlockPlaces places;
      places.learn(screens[i - 1].screen);
      fmt::applyDelta(w.screen, screens[i - 1].screen, places, stored.data());
      raw.insert(raw.end(), stored.begin(), stored.end());
    } else {
      raw.insert(raw.end(), w.screen.begin(), w.screen.end());
    }
  }
  return encodeChunk(raw, static_cast<std::uint32_t>(screens.size()), 3);
}

// Each chunk is stored in whichever form packs smaller: the simulated unit's screens in
// their usual block order pack smaller as they are (the compressor finds the screen
// before whole), in a new order each time as deltas. Either way they read back exact.
TEST(CaptureFile, EachChunkTakesTheSmallerOfItsTwoForms) {
  for (const auto order : {qx::sim::BlockOrder::InOrder, qx::sim::BlockOrder::Shuffled}) {
    SCOPED_TRACE(order == qx::sim::BlockOrder::InOrder ? "in order" : "shuffled");
    std::vector<Written> stream;
    for (int n = 0; n < 20; ++n) {
      Written w;
      w.timeUs = std::uint64_t(n) * 40000;
      w.bytes = qx::screen::kTransferBytes;
      const auto packed = qx::sim::encodeScreen(qx::sim::composeTypicalScreen(std::uint32_t(n)), order, std::uint32_t(n));
      std::copy(packed.begin(), packed.end(), w.screen.begin());
      stream.push_back(w);
    }
    std::vector<std::uint8_t> file, empty;
    ASSERT_TRUE(writeStream(new MemorySink(file), stream));
    ASSERT_TRUE(writeStream(new MemorySink(empty), {}));  // the header and the end record
    std::size_t smaller = 0, deltas = 0;
    for (std::size_t first = 0; first < stream.size(); first += 5) {
      const std::span<const Written> chunk(stream.data() + first, 5);
      const std::size_t asDeltas = chunkOf(chunk, true).size();
      deltas += asDeltas;
      smaller += std::min(asDeltas, chunkOf(chunk, false).size());
    }
    EXPECT_EQ(file.size() - empty.size(), smaller) << "deltas alone: " << deltas;
    if (order == qx::sim::BlockOrder::InOrder) {
      EXPECT_LT(smaller, deltas);
    }
    CaptureError error;
    auto reader = CaptureReader::fromMemory(file, &error);
    ASSERT_TRUE(reader) << error.text();
    EXPECT_EQ(readAndCompare(*reader, stream), stream.size());
  }
}

TEST(CaptureFile, ACaptureCutAnywhereReadsUpToItsLastCompleteChunk) {
  std::vector<std::uint8_t> file;
  const auto stream = sampleStream(23);
  ASSERT_TRUE(writeStream(new MemorySink(file), stream));
  const auto starts = chunkStarts(file);
  ASSERT_GE(starts.size(), 5u);

  // Events held by the chunks wholly before `cut`.
  const auto eventsBefore = [&](std::size_t cut) {
    std::size_t events = 0;
    for (std::size_t i = 0; i + 1 < starts.size() && starts[i + 1] <= cut; ++i)
      events += qx::le::get32(file, starts[i] + 12);
    return events;
  };
  std::vector<std::size_t> cuts(starts.begin(), starts.end());
  std::mt19937 random(11);
  for (int i = 0; i < 200; ++i) cuts.push_back(starts.front() + random() % (file.size() - starts.front()));
  cuts.push_back(starts.front());
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    CaptureError error;
    auto reader = CaptureReader::fromMemory(std::span(file).first(cut), &error);
    ASSERT_TRUE(reader) << error.text();
    EXPECT_EQ(readAndCompare(*reader, stream), eventsBefore(cut));
    EXPECT_EQ(reader->end(), CaptureEnd::CutShort) << reader->error().text();
  }
}

TEST(CaptureFile, ForeignFilesAndDamagedHeadersAreRefusedWithTheOffset) {
  std::vector<std::uint8_t> good;
  ASSERT_TRUE(writeStream(new MemorySink(good), sampleStream(12)));

  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::uint64_t offset;
    const char* says;
  };
  const std::vector<Case> atOpen = {
      {"foreign file", [](auto& f) { f = std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'}; }, 0, "not a capture"},
      {"empty file", [](auto& f) { f.clear(); }, 0, "not a capture"},
      {"future version", [](auto& f) { qx::le::put16(f, 8, format::kVersion + 1); }, 8, "version 3"},
      {"header cut short", [](auto& f) { f.resize(25); }, 20, "cut short"},
      // nothing after a damaged header holds: nothing to recover from
      {"header and spare damaged, no chunk",
       [](auto& f) {
         const std::size_t spare = format::kFileHeaderFixedSize + qx::le::get32(f, 12);
         f.resize(spare + format::kSpareHeaderHeadSize + qx::le::get32(f, 12));
         f[30] ^= 1;
         f[spare + format::kSpareHeaderHeadSize + 10] ^= 1;
       },
       20, "header is damaged"},
  };
  for (const Case& c : atOpen) {
    SCOPED_TRACE(c.name);
    auto file = good;
    c.damage(file);
    CaptureError error;
    EXPECT_FALSE(CaptureReader::fromMemory(file, &error));
    EXPECT_EQ(error.offset, c.offset);
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
  }

}

// A damaged header costs nothing but the damage: its spare copy (after it) gives the
// recording's details back, and every event is read; the reader counts it as damage, so
// an export takes it only when salvaging. Without a spare (version 1 files, or both
// damaged) the events are still read, with an empty header.
TEST(CaptureFile, ADamagedHeaderIsRecoveredFromItsSpareCopy) {
  std::vector<std::uint8_t> good;
  const auto stream = sampleStream(30);
  ASSERT_TRUE(writeStream(new MemorySink(good), stream));
  const std::size_t body = qx::le::get32(good, 12);
  const std::size_t spareAt = format::kFileHeaderFixedSize + body;
  // The same capture as version 1 wrote it: no spare copy.
  std::vector<std::uint8_t> old = good;
  old.erase(old.begin() + static_cast<std::ptrdiff_t>(spareAt),
            old.begin() + static_cast<std::ptrdiff_t>(spareAt + format::kSpareHeaderHeadSize + body));
  qx::le::put16(old, 8, 1);
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* file;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    bool detailsKept;
    const char* says;
  };
  const Case cases[] = {
      {"byte 25 flipped", &good, [](auto& f) { f[25] ^= 0x10; }, true, "check sum mismatch); its spare copy at offset"},
      {"check sum flipped", &good, [](auto& f) { f[17] ^= 1; }, true, "its spare copy"},
      {"length one too long", &good, [&](auto& f) { qx::le::put32(f, 12, std::uint32_t(body + 1)); }, true, "its spare copy"},
      {"huge length", &good, [](auto& f) { qx::le::put32(f, 12, 0xFFFFFFF0u); }, true, "more than a header"},
      {"header and spare damaged", &good, [&](auto& f) { f[25] ^= 1; f[spareAt + 25] ^= 1; }, false, "no spare copy holds"},
      {"version 1, byte 25 flipped", &old, [](auto& f) { f[25] ^= 0x10; }, false, "no spare copy holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> file = *c.file;
    c.damage(file);
    CaptureError error;
    auto reader = CaptureReader::fromMemory(file, &error);
    ASSERT_TRUE(reader) << error.text();
    EXPECT_EQ(reader->header().unitName, c.detailsKept ? sampleHeader().unitName : "");
    EXPECT_EQ(reader->header().startTimeMs, c.detailsKept ? sampleHeader().startTimeMs : 0);
    for (int pass = 0; pass < 2; ++pass) {  // a replay's loop says it again
      EXPECT_EQ(readAndCompare(*reader, stream), stream.size());
      EXPECT_EQ(reader->end(), CaptureEnd::Complete);
      EXPECT_TRUE(reader->damaged());
      ASSERT_EQ(reader->damageCount(), 1u);
      EXPECT_NE(reader->damages()[0].text().find(c.says), std::string::npos) << reader->damages()[0].text();
      reader->rewind();
    }
  }
  // Sound files of either version read without a word of damage.
  for (const auto* file : {&good, &old}) {
    CaptureError error;
    auto reader = CaptureReader::fromMemory(*file, &error);
    ASSERT_TRUE(reader) << error.text();
    EXPECT_EQ(reader->header().unitName, sampleHeader().unitName);
    EXPECT_EQ(readAndCompare(*reader, stream), stream.size());
    EXPECT_FALSE(reader->damaged());
  }
}

// Bytes after a sound end record (another writer's, say) are said, not skipped silently.
TEST(CaptureFile, DataAfterTheEndRecordIsNoted) {
  std::vector<std::uint8_t> file;
  const auto stream = sampleStream(12);
  ASSERT_TRUE(writeStream(new MemorySink(file), stream));
  const std::size_t endAt = file.size();
  file.insert(file.end(), 121, 0x55);
  file.insert(file.end(), 30, 0);  // trailing zeros are no data
  CaptureError error;
  auto reader = CaptureReader::fromMemory(file, &error);
  ASSERT_TRUE(reader) << error.text();
  EXPECT_EQ(readAndCompare(*reader, stream), stream.size());
  EXPECT_EQ(reader->end(), CaptureEnd::Complete);
  EXPECT_EQ(reader->bytesAfterEnd(), 121u);
  EXPECT_EQ(reader->afterEndNote(), "offset " + std::to_string(endAt) +
                                        ": 121 bytes after the end record were not read (written there by another program?)");
}

// What a reader gives from a capture with damage in it: the events of every sound
// chunk, the damage it skipped, and how the file ended.
struct DamageCase {
  const char* name;
  bool closed;  // the file has its end record
  // Damages the file, given where each chunk starts (the end record's offset last).
  std::function<void(std::vector<std::uint8_t>&, const std::vector<std::size_t>&)> damage;
  std::vector<std::size_t> lostChunks;    // chunks whose events are not read
  std::vector<std::size_t> damageStarts;  // chunks where a skipped damage starts
  CaptureEnd end;
  const char* says;  // in the first damage's text, else in the end's
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class CaptureDamageTest : public ::testing::TestWithParam<DamageCase> {};

void flipBit(std::vector<std::uint8_t>& f, std::size_t at, std::uint8_t bit) { f[at] ^= bit; }

TEST_P(CaptureDamageTest, OnlyTheDamagedChunksAreLostAndTheDamageIsSaid) {
  const DamageCase& c = GetParam();
  const auto stream = sampleStream(23);
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(writeStream(new MemorySink(file), stream, c.closed));
  std::vector<std::size_t> starts = chunkStarts(file);
  if (!c.closed) starts.push_back(file.size());  // where the end record would be
  const std::size_t chunks = starts.size() - 1;
  ASSERT_EQ(chunks, 5u);
  // The events expected: those of every chunk not lost, in order.
  std::vector<Written> expected;
  std::size_t first = 0;
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::size_t count = qx::le::get32(file, starts[i] + 12);
    if (std::find(c.lostChunks.begin(), c.lostChunks.end(), i) == c.lostChunks.end())
      expected.insert(expected.end(), stream.begin() + first, stream.begin() + first + count);
    first += count;
  }
  ASSERT_EQ(first, stream.size());
  c.damage(file, starts);

  CaptureError error;
  auto reader = CaptureReader::fromMemory(file, &error);
  ASSERT_TRUE(reader) << error.text();
  EXPECT_EQ(readAndCompare(*reader, expected), expected.size());
  EXPECT_EQ(reader->end(), c.end) << reader->error().text();
  std::vector<std::uint64_t> damageAt;
  for (const CaptureDamage& d : reader->damages()) damageAt.push_back(d.error.offset);
  std::vector<std::uint64_t> wanted;
  for (const std::size_t i : c.damageStarts) wanted.push_back(starts[i]);
  EXPECT_EQ(damageAt, wanted);
  EXPECT_EQ(reader->damageCount(), wanted.size());
  EXPECT_EQ(reader->damaged(), !wanted.empty() || c.end == CaptureEnd::Damaged);
  const std::string said = reader->damages().empty() ? reader->error().text() : reader->damages()[0].text();
  EXPECT_NE(said.find(c.says), std::string::npos) << said;

  reader->rewind();  // a second pass meets the same damage
  EXPECT_EQ(readAndCompare(*reader, expected), expected.size());
  EXPECT_EQ(reader->damageCount(), wanted.size());
}

using Starts = std::vector<std::size_t>;

const DamageCase kDamageCases[] = {
    // A length that grows runs past the end of the file, as a cut would; the chunks
    // after it show that it is damage.
    {"LengthFieldGrows", true, [](auto& f, const Starts& s) { flipBit(f, s[1] + 6, 0x10); }, {1}, {1},
     CaptureEnd::Complete, "the chunk's length runs past the chunks after it (damaged)"},
    {"LengthFieldShrinks", true, [](auto& f, const Starts& s) { flipBit(f, s[1] + 4, 0x04); }, {1}, {1},
     CaptureEnd::Complete, "check sum"},
    {"PayloadByteFlipped", true, [](auto& f, const Starts& s) { flipBit(f, s[2] + 40, 0x01); }, {2}, {2},
     CaptureEnd::Complete, "check sum"},
    {"CheckSumFlipped", true, [](auto& f, const Starts& s) { flipBit(f, s[0] + 16, 0x80); }, {0}, {0},
     CaptureEnd::Complete, "check sum"},
    {"HeaderMagic", true, [](auto& f, const Starts& s) { f[s[3]] = 'X'; }, {3}, {3}, CaptureEnd::Complete,
     "no chunk"},
    // Two neighbours are one damaged stretch; the one before them another.
    {"SeveralDamagedChunks", true,
     [](auto& f, const Starts& s) {
       flipBit(f, s[0] + 30, 0x02);
       flipBit(f, s[2] + 6, 0x40);
       flipBit(f, s[3] + 25, 0x08);
     },
     {0, 2, 3}, {0, 2}, CaptureEnd::Complete, "bytes skipped"},
    {"DamageInTheLastChunkOfAClosedFile", true, [](auto& f, const Starts& s) { flipBit(f, s[4] + 33, 0x20); },
     {4}, {4}, CaptureEnd::Complete, "check sum"},
    // Nothing sound follows, but the chunk is all there: damage, not a cut.
    {"DamageInTheLastChunkOfAnOpenFile", false, [](auto& f, const Starts& s) { flipBit(f, s[4] + 33, 0x20); },
     {4}, {}, CaptureEnd::Damaged, "check sum"},
    {"CutInTheLastChunk", false, [](auto& f, const Starts& s) { f.resize(s[4] + 50); }, {4}, {},
     CaptureEnd::CutShort, "cut short"},
    {"CutAfterTheLastWholeChunk", false, [](auto& f, const Starts& s) { f.resize(s[4]); }, {4}, {},
     CaptureEnd::CutShort, "without its closing record"},
    // A file system that lost power may keep the file's length without its last data.
    {"LastChunkNeverReachedTheDisk", false,
     [](auto& f, const Starts& s) {
       std::fill(f.begin() + static_cast<std::ptrdiff_t>(s[4] + 30), f.end(), 0);
       f.resize(f.size() + 4096, 0);
     },
     {4}, {}, CaptureEnd::CutShort, "cut short"},
    {"ZerosAfterTheLastWholeChunk", false, [](auto& f, const Starts& s) { std::fill(f.begin() + s[4], f.end(), 0); },
     {4}, {}, CaptureEnd::CutShort, "zeros"},
    {"EndRecordDamaged", true, [](auto& f, const Starts& s) { flipBit(f, s[5] + 5, 0x01); }, {}, {},
     CaptureEnd::Damaged, "closing record is damaged"},
    {"GarbageAfterTheHeader", true, [](auto& f, const Starts& s) { std::fill(f.begin() + s[0], f.end(), 0xEE); },
     {0, 1, 2, 3, 4}, {}, CaptureEnd::Damaged, "no chunk"},
    {"AChunkCopiedIntoTheMiddleOfAnother", true,
     [](auto& f, const Starts& s) {
       std::vector<std::uint8_t> fourth(f.begin() + s[4], f.begin() + s[5]);
       std::copy(fourth.begin(), fourth.begin() + 20, f.begin() + s[1] + 30);  // a stray header
     },
     {1}, {1}, CaptureEnd::Complete, "check sum"},
};

INSTANTIATE_TEST_SUITE_P(Damage, CaptureDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Damage anywhere in a large file full of false starts (chunk signatures with lengths
// that reach a later one) still reads in bounded work: the search gives up and says so.
TEST(CaptureFile, AFileOfFalseStartsIsDamageNotAnEndlessSearch) {
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(writeStream(new MemorySink(file), sampleStream(3)));
  const std::size_t body = chunkStarts(file).front();
  file.resize(body);
  // Every 24 bytes a chunk head whose length reaches the file's last signature.
  const std::size_t total = 8u << 20;
  file.resize(body + total, 0x11);
  for (std::size_t at = body; at + 24 <= file.size(); at += 24) {
    std::copy(format::kChunkMagic.begin(), format::kChunkMagic.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    const std::size_t last = body + (total / 24 - 1) * 24;
    qx::le::put32(file, at + 4, static_cast<std::uint32_t>(last > at + 20 ? last - at - 20 : 0));
    qx::le::put32(file, at + 8, 10);
  }
  CaptureError error;
  auto reader = CaptureReader::fromMemory(file, &error);
  ASSERT_TRUE(reader) << error.text();
  CaptureEvent e;
  while (reader->next(e)) {
  }
  EXPECT_EQ(reader->end(), CaptureEnd::Damaged);
  EXPECT_TRUE(reader->damaged());
}

TEST(CaptureFile, AChunkWhoseEventsDoNotHoldIsSkippedAsDamageNotACrash) {
  // Chunks with a valid check sum whose contents lie, built by hand.
  std::vector<std::uint8_t> head;
  CaptureWriter writer{std::make_unique<MemorySink>(head)};
  ASSERT_TRUE(writer.begin(sampleHeader()));
  const std::size_t chunkAt = head.size();

  const auto screenEvent = [](std::uint8_t flags) {
    std::vector<std::uint8_t> e(format::kEventHeadSize + format::kScreenFixedSize + qx::screen::kTransferBytes, 0x11);
    e[0] = format::kEventScreen;
    e[format::kEventHeadSize] = flags;
    return e;
  };
  const auto commandEvent = [](std::uint32_t recordLength, std::uint32_t logLength) {
    std::vector<std::uint8_t> e(format::kEventHeadSize + format::kCommandFixedSize + 8, 0);
    e[0] = format::kEventCommand;
    qx::le::put32(e, format::kEventHeadSize + 6, recordLength);
    qx::le::put32(e, e.size() - 4, logLength);  // after a 4-byte record
    return e;
  };
  const auto join = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto cutLast = [](std::vector<std::uint8_t> a) {
    a.pop_back();
    return a;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> raw;
    std::uint32_t events;
    const char* says;
    std::size_t eventsBeforeError;
  };
  const std::vector<Case> cases = {
      {"delta without a first screen", screenEvent(format::kScreenDelta), 1, "before the chunk's first", 0},
      {"unknown event kind", std::vector<std::uint8_t>(20, 0x7F), 1, "unknown kind", 0},
      {"more events stated than held", screenEvent(0), 2, "cut short", 1},
      {"bytes after the last event", join(screenEvent(0), screenEvent(0)), 1, "after its last event", 1},
      {"command record longer than the chunk", commandEvent(4000, 0), 1, "cut short", 0},
      {"command record beyond any record", commandEvent(0xFFFFFFF0u, 0), 1, "cut short", 0},
      {"log line longer than the chunk", commandEvent(4, 0xFFFFFFFFu), 1, "cut short", 0},
      {"screen cut short", cutLast(screenEvent(0)), 1, "cut short", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = head;
    const auto chunk = encodeChunk(c.raw, c.events);
    file.insert(file.end(), chunk.begin(), chunk.end());
    CaptureError error;
    auto reader = CaptureReader::fromMemory(file, &error);
    ASSERT_TRUE(reader) << error.text();
    CaptureEvent e;
    std::size_t read = 0;
    while (reader->next(e)) ++read;
    EXPECT_EQ(read, c.eventsBeforeError);
    // The chunk's check sum holds, so the reader knows where the next one starts and
    // goes on there; this file has none, and no end record.
    ASSERT_EQ(reader->damages().size(), 1u);
    EXPECT_EQ(reader->damages()[0].error.offset, chunkAt);
    EXPECT_EQ(reader->damages()[0].resumedAt, file.size());
    EXPECT_NE(reader->damages()[0].error.message.find(c.says), std::string::npos) << reader->damages()[0].text();
    EXPECT_EQ(reader->end(), CaptureEnd::CutShort);
  }
}

TEST(CaptureFile, AFullDiskLeavesAFileReadableUpToItsLastCompleteChunk) {
  std::vector<std::uint8_t> full;
  const auto stream = sampleStream(30);
  ASSERT_TRUE(writeStream(new MemorySink(full), stream));
  const std::size_t limit = full.size() / 2;
  std::vector<std::uint8_t> file;
  auto* sink = new MemorySink(file, limit);
  CaptureWriter writer(std::unique_ptr<CaptureSink>(sink), WriterOptions{5, 3});
  ASSERT_TRUE(writer.begin(sampleHeader()));
  bool ok = true;
  for (const Written& w : stream) {
    if (!ok) break;
    ok = w.kind == Written::kScreen ? writer.addScreen(w.timeUs, w.succeeded, w.bytes, w.screen, w.end)
                                    : writer.addCommand(w.timeUs, w.command);
  }
  EXPECT_FALSE(ok);
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(writer.errorText(), "No space left on device");
  EXPECT_FALSE(writer.finish());
  EXPECT_EQ(file.size(), limit);

  CaptureError error;
  auto reader = CaptureReader::fromMemory(file, &error);
  ASSERT_TRUE(reader) << error.text();
  EXPECT_GT(readAndCompare(*reader, stream), 0u);
  EXPECT_EQ(reader->end(), CaptureEnd::CutShort);
}

}  // namespace
