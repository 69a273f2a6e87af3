// The instrument behind the simulated unit: what each command does to its screen.
// Time is stepped by hand, so boot and message times need no waiting.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <vector>

#include "link/protocol.h"
#include "sim/instrument.h"
#include "sim/instrument_screen.h"

namespace qx::sim {
namespace {

using namespace std::chrono_literals;
using Clock = Instrument::Clock;

constexpr std::uint32_t kFrame = 7;  // one fixed trace, so only the commands change the picture

// Fixture holding one Instrument and a clock that only the test moves. Every helper paints or
// commands at `now`, so a test advances time only by adding to `now`.
class InstrumentTest : public ::testing::Test {
 protected:
  // Paints a whole picture at the fixed trace frame. Two pictures taken this way differ only
  // through state changed by commands, packets or the clock.
  IndexPicture picture() const {
    IndexPicture p;
    instrument.paint(p, kFrame, now);
    return p;
  }
  // Sends a key the way the PC does: kCommandKey as the word, with the key as its data.
  void press(std::uint16_t key) { instrument.handleCommand(wire::kCommandKey, key, now); }
  void command(std::uint16_t word) { instrument.handleCommand(word, 0, now); }

  // The colour inside the bottom-right corner of menu item `i`, clear of its texts.
  std::uint8_t menuItemFill(const IndexPicture& p, int i) const {
    const Rect& m = layout::kMenu;
    // Samples one pixel: three columns in from the menu's right edge and five rows above the
    // bottom of item i's row. For item 2 that row is m.y + 2·kMenuItemHeight + kMenuItemHeight −
    // 5. The cursor row, a plain row and an open item are told apart by this pixel's colour alone.
    return p.at(m.right() - 3, m.y + i * layout::kMenuItemHeight + layout::kMenuItemHeight - 5);
  }
  // True as soon as any pixel inside r has the colour. It tells whether a mark is drawn at all,
  // not where inside r it sits.
  static bool regionHas(const IndexPicture& p, const Rect& r, std::uint8_t colour) {
    for (int y = r.y; y < r.bottom(); ++y)
      for (int x = r.x; x < r.right(); ++x)
        if (p.at(x, y) == colour) return true;
    return false;
  }
  // Counts the pixels that differ between two pictures of the same size. Zero means the pictures
  // are identical.
  static int differingPixels(const IndexPicture& a, const IndexPicture& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
  }

  Instrument instrument;
  // One hour past the clock's epoch. The restart test paints its reference instrument at this same
  // moment, so both pictures are taken at one time.
  Clock::time_point now = Clock::time_point{} + 1h;
};

// One parameter of EveryKey: the key under test and the presses that first put the instrument
// where that key has something to change.
struct KeyCase {
  const char* name;
  std::vector<std::uint16_t> setup;  // keys pressed first, so the key has something to change
  std::uint16_t key;
};

class EveryKey : public InstrumentTest, public ::testing::WithParamInterface<KeyCase> {};

// Applies the setup presses, then requires the key alone to change more than 20 pixels. This
// proves each key has a visible effect from that state.
TEST_P(EveryKey, ChangesTheScreenVisibly) {
  for (std::uint16_t k : GetParam().setup) press(k);
  const IndexPicture before = picture();
  press(GetParam().key);
  EXPECT_GT(differingPixels(before, picture()), 20);
}

// F1 follows F3 because F1 selects page 0, which is already shown at start. Escape needs something
// to leave: an item opened by Enter, or a mode entered by Memory.
INSTANTIATE_TEST_SUITE_P(
    Keys, EveryKey,
    ::testing::Values(KeyCase{"Enter", {}, wire::kKeyEnter}, KeyCase{"F4", {}, wire::kKeyF4},
                      KeyCase{"Down", {}, wire::kKeyDown}, KeyCase{"Left", {}, wire::kKeyLeft},
                      KeyCase{"Up", {}, wire::kKeyUp}, KeyCase{"Right", {}, wire::kKeyRight},
                      KeyCase{"RightScreen", {}, wire::kKeyRightScreen}, KeyCase{"F2", {}, wire::kKeyF2},
                      KeyCase{"F1", {wire::kKeyF3}, wire::kKeyF1},
                      KeyCase{"LeftScreen", {}, wire::kKeyLeftScreen},
                      KeyCase{"Calibration", {}, wire::kKeyCalibration},
                      KeyCase{"Programms", {}, wire::kKeyProgramms}, KeyCase{"Memory", {}, wire::kKeyMemory},
                      KeyCase{"Test", {}, wire::kKeyTest}, KeyCase{"F3", {}, wire::kKeyF3},
                      KeyCase{"EscapeClosesItem", {wire::kKeyEnter}, wire::kKeyEscape},
                      KeyCase{"EscapeLeavesMode", {wire::kKeyMemory}, wire::kKeyEscape}),
    [](const auto& info) { return std::string(info.param.name); });

// The cursor starts on item 0. Two Downs move it to item 2 and turn item 0 black. Three Ups then
// go 2 to 1 to 0 and wrap to the last item. That item's index is read from status instead of being
// fixed here, so the test only needs the menu to have more than three items.
TEST_F(InstrumentTest, ArrowsMoveTheCursorRowAndWrap) {
  EXPECT_EQ(menuItemFill(picture(), 0), colour::kTeal);
  press(wire::kKeyDown);
  press(wire::kKeyDown);
  IndexPicture p = picture();
  EXPECT_EQ(menuItemFill(p, 2), colour::kTeal);
  EXPECT_EQ(menuItemFill(p, 0), colour::kBlack);
  press(wire::kKeyUp);
  press(wire::kKeyUp);
  press(wire::kKeyUp);  // past the top: to the last item
  const int last = static_cast<int>(instrument.status(now).cursor);
  EXPECT_GT(last, 2);
  EXPECT_EQ(menuItemFill(picture(), last), colour::kTeal);
}

// Opens item 1, whose sample turns olive while it is open. While open, Up changes the item's
// value: the cursor stays at 1 but the picture changes. Escape closes the item and its sample is
// teal again.
TEST_F(InstrumentTest, EnterOpensTheItemAndEscapeClosesIt) {
  press(wire::kKeyDown);
  press(wire::kKeyEnter);
  EXPECT_TRUE(instrument.status(now).itemOpen);
  EXPECT_EQ(menuItemFill(picture(), 1), colour::kOlive);
  // While open the arrows change the value, not the cursor.
  const IndexPicture open = picture();
  press(wire::kKeyUp);
  EXPECT_EQ(instrument.status(now).cursor, 1);
  EXPECT_GT(differingPixels(open, picture()), 0);
  press(wire::kKeyEscape);
  EXPECT_FALSE(instrument.status(now).itemOpen);
  EXPECT_EQ(menuItemFill(picture(), 1), colour::kTeal);
}

// F1 to F4 select pages 0 to 3 directly. The screen keys cycle through the four pages: from page 3
// RightScreen wraps to 0, and from page 0 LeftScreen wraps to 3.
TEST_F(InstrumentTest, PageKeysSelectAndCyclePages) {
  struct Step {
    std::uint16_t key;
    int page;
  };
  for (const Step& s : {Step{wire::kKeyF3, 2}, Step{wire::kKeyRightScreen, 3}, Step{wire::kKeyRightScreen, 0},
                        Step{wire::kKeyLeftScreen, 3}, Step{wire::kKeyF1, 0}, Step{wire::kKeyF2, 1},
                        Step{wire::kKeyF4, 3}}) {
    press(s.key);
    EXPECT_EQ(instrument.status(now).page, s.page) << "key " << s.key;
  }
}

// Each press's expected title is the label of a different key than the one pressed. Escape leaves
// the mode and brings back FLAW DETECTION.
TEST_F(InstrumentTest, ModeKeysShowTheLabelOverTheKey) {
  struct Step {
    std::uint16_t key;
    const char* title;
  };
  for (const Step& s : {Step{wire::kKeyCalibration, "TEST"}, Step{wire::kKeyProgramms, "CALIBRATION"},
                        Step{wire::kKeyMemory, "HELP"}, Step{wire::kKeyTest, "MEMORY"},
                        Step{wire::kKeyEscape, "FLAW DETECTION"}}) {
    press(s.key);
    EXPECT_EQ(instrument.status(now).modeTitle, s.title);
  }
}

// Down is pressed first, so the instrument is no longer in its power-on state. A word that reset
// it would then show as a change too. Every listed key word and command word must leave the
// picture exactly as it was.
TEST_F(InstrumentTest, WordsThatAreNotOneKeyOrNotACommandChangeNothing) {
  press(wire::kKeyDown);
  const IndexPicture before = picture();
  for (std::uint16_t keyWord : {std::uint16_t{0}, std::uint16_t{0x0005}, std::uint16_t{0xFFFF}}) press(keyWord);
  for (std::uint16_t word : {std::uint16_t{0}, std::uint16_t{0x1234}, std::uint16_t{0x80EF}}) command(word);
  EXPECT_EQ(differingPixels(before, picture()), 0);
}

// The lime PC mark inside kPcMark appears with connect and disappears with handleLinkLost. It is
// absent before connect.
TEST_F(InstrumentTest, ConnectShowsThePcMarkUntilTheLinkIsLost) {
  EXPECT_FALSE(regionHas(picture(), layout::kPcMark, colour::kLime));
  command(wire::kCommandConnect);
  EXPECT_TRUE(regionHas(picture(), layout::kPcMark, colour::kLime));
  instrument.handleLinkLost();
  EXPECT_FALSE(regionHas(picture(), layout::kPcMark, colour::kLime));
}

// The red lock mark inside kLockMark follows the lock and unlock commands.
TEST_F(InstrumentTest, LockAndUnlockShowAndHideTheLockMark) {
  EXPECT_FALSE(regionHas(picture(), layout::kLockMark, colour::kRed));
  command(wire::kCommandLockKeys);
  EXPECT_TRUE(regionHas(picture(), layout::kLockMark, colour::kRed));
  press(wire::kKeyDown);  // the PC's keys still act while the instrument's own are locked
  EXPECT_EQ(instrument.status(now).cursor, 1);
  command(wire::kCommandUnlockKeys);
  EXPECT_FALSE(regionHas(picture(), layout::kLockMark, colour::kRed));
}

TEST_F(InstrumentTest, RestartShowsTheBootPictureThenAFreshMainScreen) {
  command(wire::kCommandConnect);
  press(wire::kKeyF2);
  press(wire::kKeyDown);
  // Reference picture: a second instrument, connected at time zero and painted at the fixture's
  // moment with the same frame. It shows the power-on menus and pages with the link mark on.
  const IndexPicture fresh = [] {
    Instrument other;
    other.handleCommand(wire::kCommandConnect, 0, Clock::time_point{});
    IndexPicture p;
    other.paint(p, kFrame, Clock::time_point{} + 1h);
    return p;
  }();

  // Restart paints the boot screen at progress 0 at once. The fractions below assume a boot of
  // 1500 ms: 700 ms in is 700/1500 of the bar, and 700 + 800 ms ends it.
  command(wire::kCommandRestart);
  IndexPicture boot;
  paintBootScreen(0.0, boot);
  EXPECT_EQ(differingPixels(picture(), boot), 0);
  EXPECT_TRUE(instrument.status(now).booting);

  now += 700ms;
  press(wire::kKeyDown);  // ignored while booting
  IndexPicture halfway;
  paintBootScreen(700.0 / 1500.0, halfway);
  EXPECT_EQ(differingPixels(picture(), halfway), 0);

  // Exactly 1500 ms after the restart the boot is over. The F2 page and the Down cursor from
  // before the restart are gone, so the picture must match the reference pixel for pixel.
  now += 800ms;
  EXPECT_FALSE(instrument.status(now).booting);
  EXPECT_EQ(differingPixels(picture(), fresh), 0) << "menus and pages as after power-on, link mark kept";
}

TEST_F(InstrumentTest, PacketsShowTheirTextsForTheirTime) {
  // A message packet built by hand. Bytes 0 and 1 hold the values used here, the tick count is at
  // byte 3, and the text sits in every other byte from 7: H at 7, E at 9, and so on.
  std::array<std::uint8_t, 64> message{};
  message[0] = 0x00;
  message[1] = 0x55;
  message[3] = 50;  // 50 ticks of 20 ms: one second
  const char text[] = "HELLO";
  for (std::size_t k = 0; k < 5; ++k) message[7 + 2 * k] = static_cast<std::uint8_t>(text[k]);
  // A number packet with X at byte 2, Y at byte 4 and text from byte 8. Bytes 6 and 7 stay zero,
  // so the number has time 0.
  std::array<std::uint8_t, 64> number{};
  number[0] = 0x55;
  number[1] = 0xDD;
  number[2] = 20;  // X
  number[4] = 30;  // Y
  for (std::size_t k = 0; k < 4; ++k) number[8 + k] = static_cast<std::uint8_t>("  12"[k]);

  instrument.handlePacket(message, now);
  instrument.handlePacket(number, now);
  EXPECT_EQ(instrument.status(now).message, "HELLO");
  const IndexPicture shown = picture();
  // The number draws in fuchsia inside a 30 by 7 box at its X and Y. The message draws in maroon
  // along the top 12 rows of the A-scan.
  EXPECT_TRUE(regionHas(shown, {20, 30, 30, 7}, colour::kFuchsia));
  EXPECT_TRUE(regionHas(shown, {layout::kAScan.x, layout::kAScan.y, layout::kAScan.w, 12}, colour::kMaroon));

  // 1100 ms is past the message's 50 × 20 ms = 1000 ms, so status reports no message any more.
  now += 1100ms;
  EXPECT_EQ(instrument.status(now).message, "");
  EXPECT_TRUE(regionHas(picture(), {20, 30, 30, 7}, colour::kFuchsia)) << "a number with time 0 stays";
}

TEST_F(InstrumentTest, MalformedPacketsChangeNothing) {
  // Three packets the instrument must drop: 64 bytes without the expected first bytes, a message
  // one byte short, and an empty span.
  const IndexPicture before = picture();
  std::array<std::uint8_t, 64> unmarked{};
  unmarked.fill(0x41);
  std::array<std::uint8_t, 64> message{};
  message[1] = 0x55;
  instrument.handlePacket(unmarked, now);
  instrument.handlePacket(std::span<const std::uint8_t>(message).first(63), now);  // one byte short
  instrument.handlePacket({}, now);
  EXPECT_EQ(differingPixels(before, picture()), 0);
}

TEST_F(InstrumentTest, NotesStayBoundedWhateverThePcSends) {
  std::array<std::uint8_t, 64> number{};
  number[0] = 0x55;
  number[1] = 0xDD;
  number[8] = 'X';
  // Sends 1000 number packets, each with a different position. The bound below allows only
  // kMaxNotes notes' worth of glyphs to stay on screen.
  for (int i = 0; i < 1000; ++i) {
    number[2] = static_cast<std::uint8_t>(i);
    number[3] = static_cast<std::uint8_t>(i >> 8);  // far off screen and negative too
    number[4] = static_cast<std::uint8_t>(i * 7);
    number[5] = i % 2 ? 0xFF : 0x00;
    instrument.handlePacket(number, now);
  }
  IndexPicture p;
  instrument.paint(p, kFrame, now);  // clipped, no crash
  int marks = 0;
  for (std::uint8_t c : p.pixels) marks += c == colour::kFuchsia;
  // The soft key of page 1 is fuchsia; notes add at most a few 'X' glyphs on top of it.
  IndexPicture clean;
  // A fresh instrument painted at the same frame and moment gives the fuchsia count without any
  // notes.
  Instrument().paint(clean, kFrame, now);
  int cleanMarks = 0;
  for (std::uint8_t c : clean.pixels) cleanMarks += c == colour::kFuchsia;
  // Allows 35 fuchsia pixels per note, for at most kMaxNotes notes, above the clean count. Notes
  // that piled up without bound would exceed this.
  EXPECT_LE(marks - cleanMarks, static_cast<int>(Instrument::kMaxNotes) * 35);
}

TEST_F(InstrumentTest, TheLiveTraceMovesFromFrameToFrame) {
  IndexPicture a, b;
  // composeNextFrame advances the trace frame on every call, even at the same `now`. So the two
  // pictures differ inside the A-scan, and the count of composed frames is 2.
  instrument.composeNextFrame(a, now);
  instrument.composeNextFrame(b, now);
  int changedInTrace = 0;
  const Rect& r = layout::kAScan;
  for (int y = r.y; y < r.bottom(); ++y)
    for (int x = r.x; x < r.right(); ++x) changedInTrace += a.at(x, y) != b.at(x, y);
  EXPECT_GT(changedInTrace, 50);
  EXPECT_EQ(instrument.status(now).framesComposed, 2u);
}

// Builds a message packet with the ticks big-endian in bytes 2 and 3. Up to 20 text characters go
// in every other byte from 7; characters past 20 are dropped.
std::array<std::uint8_t, 64> messagePacket(const char* text, std::uint16_t ticks) {
  std::array<std::uint8_t, 64> packet{};
  packet[0] = 0x00;
  packet[1] = 0x55;
  packet[2] = static_cast<std::uint8_t>(ticks >> 8);
  packet[3] = static_cast<std::uint8_t>(ticks);
  for (std::size_t k = 0; text[k] != 0 && k < 20; ++k) packet[7 + 2 * k] = static_cast<std::uint8_t>(text[k]);
  return packet;
}

// Builds a number packet: X and Y go in the bytes at 2 and 4, and the ticks little-endian in bytes
// 6 and 7. The tick byte order is the reverse of messagePacket's. Up to 10 text bytes follow from
// byte 8.
std::array<std::uint8_t, 64> numberPacket(int x, int y, const char* text, std::uint16_t ticks) {
  std::array<std::uint8_t, 64> packet{};
  packet[0] = 0x55;
  packet[1] = 0xDD;
  packet[2] = static_cast<std::uint8_t>(x);
  packet[4] = static_cast<std::uint8_t>(y);
  packet[6] = static_cast<std::uint8_t>(ticks);
  packet[7] = static_cast<std::uint8_t>(ticks >> 8);
  for (std::size_t k = 0; text[k] != 0 && k < 10; ++k) packet[8 + k] = static_cast<std::uint8_t>(text[k]);
  return packet;
}

// A refreshed screen must show what a fresh painting at that moment shows, with the trace
// frame the instrument's clock gives since the first refresh; it is repainted only when
// that can differ from what it holds.
class RefreshTest : public InstrumentTest {
 protected:
  // Paints as a fresh instrument would at `now`, using the frame count of whole refresh periods
  // since origin. For example, 2.5 periods in gives frame 2.
  IndexPicture paintedAfresh() const {
    IndexPicture p;
    instrument.paint(p, static_cast<std::uint32_t>((now - origin) / Instrument::kRefreshPeriod), now);
    return p;
  }

  // The moment of each test's first refresh, which shows frame 0.
  Clock::time_point origin = now;
  // The screen kept between refreshes; refresh repaints it only when its picture could change.
  Instrument::LiveScreen screen;
};

struct RefreshCase {
  const char* name;
  void (*before)(Instrument&, Clock::time_point);  // before the first refresh
  Clock::duration step;                            // then the clock moves on
  void (*change)(Instrument&, Clock::time_point);  // and this happens
  // Whether the second refresh must report a repaint.
  bool repaints;
};

// Lets gtest print a case by its name, since the struct holds function pointers.
void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }

class RefreshCases : public RefreshTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshCases, ShowWhatAFreshPaintingShows) {
  const RefreshCase& c = GetParam();
  // The first refresh must paint. After the step and the change, the second refresh must repaint
  // exactly when the case says, and in every case the screen must match a fresh painting. When it
  // repaints, the picture must also differ from the first one, so a case that changes nothing
  // cannot pass.
  if (c.before) c.before(instrument, now);
  ASSERT_TRUE(instrument.refresh(screen, now)) << "the first refresh paints";
  const IndexPicture first = screen.picture;
  now += c.step;
  if (c.change) c.change(instrument, now);
  EXPECT_EQ(instrument.refresh(screen, now), c.repaints);
  EXPECT_EQ(differingPixels(screen.picture, paintedAfresh()), 0);
  if (c.repaints) {
    EXPECT_GT(differingPixels(screen.picture, first), 0) << "the case must change the picture";
  }
}

// A step just under one period keeps frame 0, and a step of exactly one period moves to frame 1.
// The last three cases use a 20 ms boot or a one-tick lifetime with a 21 ms step. Their end
// therefore falls between the two refreshes with no command at all.
INSTANTIATE_TEST_SUITE_P(
    Changes, RefreshCases,
    ::testing::Values(
        RefreshCase{"NothingHappens", nullptr, 0ms, nullptr, false},
        RefreshCase{"WithinOneRefreshPeriod", nullptr, Instrument::kRefreshPeriod - 1ms, nullptr, false},
        RefreshCase{"NextRefreshPeriodMovesTheTrace", nullptr, Instrument::kRefreshPeriod, nullptr, true},
        RefreshCase{"AKeyPress", nullptr, 1ms,
                    [](Instrument& i, Clock::time_point t) { i.handleCommand(wire::kCommandKey, wire::kKeyDown, t); },
                    true},
        RefreshCase{"Connect", nullptr, 0ms,
                    [](Instrument& i, Clock::time_point t) { i.handleCommand(wire::kCommandConnect, 0, t); }, true},
        RefreshCase{"Lock", nullptr, 0ms,
                    [](Instrument& i, Clock::time_point t) { i.handleCommand(wire::kCommandLockKeys, 0, t); }, true},
        RefreshCase{"Restart", nullptr, 0ms,
                    [](Instrument& i, Clock::time_point t) { i.handleCommand(wire::kCommandRestart, 0, t); }, true},
        RefreshCase{"LinkLost", [](Instrument& i, Clock::time_point t) { i.handleCommand(wire::kCommandConnect, 0, t); },
                    0ms, [](Instrument& i, Clock::time_point) { i.handleLinkLost(); }, true},
        RefreshCase{"AMessagePacket", nullptr, 0ms,
                    [](Instrument& i, Clock::time_point t) { i.handlePacket(messagePacket("HI", 0), t); }, true},
        RefreshCase{"ANumberPacket", nullptr, 0ms,
                    [](Instrument& i, Clock::time_point t) { i.handlePacket(numberPacket(20, 30, "7", 0), t); }, true},
        RefreshCase{"BootEndsWithinAPeriod",
                    [](Instrument& i, Clock::time_point t) {
                      i.setBootTime(20ms);
                      i.handleCommand(wire::kCommandRestart, 0, t);
                    },
                    21ms, nullptr, true},
        RefreshCase{"AMessageRunsOutWithinAPeriod",
                    [](Instrument& i, Clock::time_point t) { i.handlePacket(messagePacket("HI", 1), t); }, 21ms,
                    nullptr, true},
        RefreshCase{"ANoteRunsOutWithinAPeriod",
                    [](Instrument& i, Clock::time_point t) { i.handlePacket(numberPacket(20, 30, "7", 1), t); }, 21ms,
                    nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RefreshTest, NeverFallsBehindWhateverHappensBetweenRefreshes) {
  instrument.setBootTime(0ms);  // restart resets at once, so no boot bar is caught mid-fill
  // Fixed seed, so a failing step repeats at the same index every run.
  std::mt19937 random(11);
  const std::uint16_t keys[] = {wire::kKeyUp, wire::kKeyDown, wire::kKeyLeft, wire::kKeyRight, wire::kKeyEnter,
                                wire::kKeyEscape, wire::kKeyF2, wire::kKeyRightScreen, wire::kKeyMemory};
  ASSERT_TRUE(instrument.refresh(screen, origin));
  int repaints = 0;
  // Runs 300 steps of 0 to 29 ms each. Kinds 0 to 4 act every time, kind 5 restarts on one draw in
  // ten, and kinds 6 and 7 let only time pass.
  for (int i = 0; i < 300; ++i) {
    now += std::chrono::milliseconds(random() % 30);
    switch (random() % 8) {
      case 0: press(keys[random() % std::size(keys)]); break;
      case 1: command(random() % 2 ? wire::kCommandLockKeys : wire::kCommandUnlockKeys); break;
      case 2: random() % 2 ? command(wire::kCommandConnect) : instrument.handleLinkLost(); break;
      case 3: instrument.handlePacket(messagePacket("MSG", static_cast<std::uint16_t>(random() % 4)), now); break;
      case 4: instrument.handlePacket(numberPacket(random() % 300, random() % 220, "N", random() % 4), now); break;
      case 5: if (random() % 10 == 0) command(wire::kCommandRestart); break;
      default: break;  // only time passes
    }
    // refresh returns whether it repainted, and the sum counts repaints. After every step the
    // screen must match a fresh painting.
    repaints += instrument.refresh(screen, now);
    ASSERT_EQ(differingPixels(screen.picture, paintedAfresh()), 0) << "step " << i;
  }
  EXPECT_LT(repaints, 300) << "steps where nothing changed keep the picture";
}

}  // namespace
}  // namespace qx::sim
