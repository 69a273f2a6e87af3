/*
 * Holds the simulated instrument's screen state behind one mutex and turns the PC's command words
 * and packets into changes of it. Each public entry point locks the mutex, and every state change
 * bumps stateVersion_. refresh() compares that version, the trace frame, the boot state and the
 * text timers with the last paint, and skips repaints that could not differ. All painting goes
 * through paintLocked, which shows the boot picture while a restart's boot time runs and otherwise
 * builds a ScreenContent from the current page and settings.
 */
#include "sim/instrument.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/protocol.h"
#include "sim/sim_log.h"

namespace qx::sim {
namespace {

constexpr const char* kMainMode = "FLAW DETECTION";
// Message and number packets give their display time in these units: 50 ticks is one second.
constexpr auto kPacketTick = std::chrono::milliseconds(20);  // the packets' time unit

// The label printed over each mode key on the front panel.
struct ModeKey {
  std::uint16_t bit;
  const char* title;
};
// The titles follow the panel labels, so they need not match the constant names of the bits.
constexpr ModeKey kModeKeys[] = {
    {wire::kKeyCalibration, "TEST"},
    {wire::kKeyProgramms, "CALIBRATION"},
    {wire::kKeyMemory, "HELP"},
    {wire::kKeyTest, "MEMORY"},
};

constexpr std::uint16_t kPageKeys[Instrument::kPageCount] = {wire::kKeyF1, wire::kKeyF2, wire::kKeyF3,
                                                             wire::kKeyF4};

// v & (v - 1) clears the lowest set bit: 0x0010 gives 0 and passes, 0x0030 gives 0x0020 and fails,
// and 0 fails the first test.
bool isSingleBit(std::uint16_t v) { return v != 0 && (v & (v - 1)) == 0; }

char printable(std::uint8_t c) { return (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?'; }

Instrument::Clock::time_point expiry(std::uint16_t ticks, Instrument::Clock::time_point now) {
  // Zero ticks means until replaced, kept as the latest time point, which no now reaches.
  if (ticks == 0) return Instrument::Clock::time_point::max();
  return now + ticks * kPacketTick;
}

}  // namespace

Instrument::Instrument() : pages_(initialPages()) { resetScreenState(); }

std::vector<Instrument::Page> Instrument::initialPages() {
  return {
      {"A-SCAN", "A-SCAN",
       {{"GAIN", "%.1fDB", 42.0, 0.5, 0.0, 110.0},
        {"RANGE", "%.0fMM", 100.0, 10.0, 10.0, 1000.0},
        {"DELAY", "%.1fMM", 0.0, 1.0, 0.0, 500.0},
        {"VELOC", "%.0f", 5920.0, 10.0, 1000.0, 9990.0},
        {"REJECT", "%.0f%%", 0.0, 5.0, 0.0, 80.0}}},
      {"GATES", "GATES",
       {{"A START", "%.1fMM", 28.0, 1.0, 0.0, 1000.0},
        {"A WIDTH", "%.1fMM", 14.0, 1.0, 1.0, 1000.0},
        {"A LEVEL", "%.0f%%", 50.0, 5.0, 5.0, 95.0},
        {"B START", "%.1fMM", 52.0, 1.0, 0.0, 1000.0},
        {"B WIDTH", "%.1fMM", 14.0, 1.0, 1.0, 1000.0},
        {"B LEVEL", "%.0f%%", 30.0, 5.0, 5.0, 95.0}}},
      {"PROBE", "PROBE",
       {{"FREQ", "%.1fMHZ", 5.0, 0.5, 0.5, 20.0},
        {"ANGLE", "%.0f DEG", 0.0, 1.0, 0.0, 90.0},
        {"DAMPING", "%.0fOHM", 50.0, 25.0, 25.0, 400.0},
        {"TX VOLT", "%.0fV", 200.0, 50.0, 50.0, 400.0},
        {"PRF", "%.0fHZ", 500.0, 50.0, 50.0, 2000.0}}},
      {"SYSTEM", "SYSTEM",
       {{"BRIGHT", "%.0f", 5.0, 1.0, 1.0, 9.0},
        {"VOLUME", "%.0f", 3.0, 1.0, 0.0, 9.0},
        {"AUTO OFF", "%.0fMIN", 10.0, 5.0, 0.0, 60.0}}},
  };
}

// Leaves pcLink_, keysLocked_, the boot time and the frame counters alone, which is why a restart
// keeps the link and lock marks.
void Instrument::resetScreenState() {
  pages_ = initialPages();
  modeTitle_ = kMainMode;
  page_ = 0;
  cursor_ = 0;
  itemOpen_ = false;
  hasMessage_ = false;
  notes_.clear();
}

void Instrument::setBootTime(std::chrono::milliseconds bootTime) {
  std::lock_guard lock(mutex_);
  ++stateVersion_;
  bootTime_ = std::max(bootTime, std::chrono::milliseconds(0));
}

bool Instrument::bootingAt(Clock::time_point now) const {
  // bootPending_ is never cleared; booting ends by time alone, and it stays false until the first
  // restart.
  return bootPending_ && now < bootStarted_ + bootTime_;
}

void Instrument::handleCommand(std::uint16_t command, std::uint16_t data, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  ++stateVersion_;  // ignored words too: a needless repaint is cheaper than a missed one
  switch (command) {
    case wire::kCommandConnect:
      pcLink_ = true;
      return;
    case wire::kCommandRestart:
      resetScreenState();
      bootStarted_ = now;
      bootPending_ = true;
      return;
    case wire::kCommandLockKeys:
      keysLocked_ = true;
      return;
    case wire::kCommandUnlockKeys:
      keysLocked_ = false;
      return;
    case wire::kCommandKey:
      if (bootingAt(now)) {
        qCDebug(lcSim) << "key" << Qt::hex << data << "ignored while the instrument starts";
        return;
      }
      if (!isSingleBit(data)) {
        qCDebug(lcSim) << "key word" << Qt::hex << data << "is not one key; ignored";
        return;
      }
      pressKey(data);
      return;
    default:
      qCDebug(lcSim) << "unknown command word" << Qt::hex << command << "ignored";
      return;
  }
}

void Instrument::handleLinkLost() {
  std::lock_guard lock(mutex_);
  ++stateVersion_;
  pcLink_ = false;
}

void Instrument::pressKey(std::uint16_t key) {
  switch (key) {
    // With the item closed, Up moves the cursor up the list (index - 1); with it open, Up raises
    // the value.
    case wire::kKeyUp: itemOpen_ ? changeValue(+1) : moveCursor(-1); return;
    case wire::kKeyDown: itemOpen_ ? changeValue(-1) : moveCursor(+1); return;
    case wire::kKeyLeft: changeValue(-1); return;
    case wire::kKeyRight: changeValue(+1); return;
    case wire::kKeyEnter: itemOpen_ = !itemOpen_; return;
    case wire::kKeyEscape:
      if (itemOpen_) itemOpen_ = false;
      else modeTitle_ = kMainMode;
      return;
    // Adding kPageCount keeps the operand non-negative: from page 0 this gives (0 + 3) % 4 = 3.
    case wire::kKeyLeftScreen: selectPage((page_ + kPageCount - 1) % kPageCount); return;
    case wire::kKeyRightScreen: selectPage((page_ + 1) % kPageCount); return;
    default: break;
  }
  // Single-bit keys not handled above are looked up as page keys, then as mode keys; any other bit
  // changes nothing.
  for (int i = 0; i < kPageCount; ++i) {
    if (key == kPageKeys[i]) return selectPage(i);
  }
  for (const ModeKey& mode : kModeKeys) {
    if (key == mode.bit) {
      modeTitle_ = mode.title;
      itemOpen_ = false;
      return;
    }
  }
}

void Instrument::moveCursor(int delta) {
  const int count = static_cast<int>(pages_[static_cast<std::size_t>(page_)].settings.size());
  // The double modulo wraps negative results: with 5 settings, cursor 0 and delta -1 gives (-1 % 5
  // + 5) % 5 = 4.
  cursor_ = ((cursor_ + delta) % count + count) % count;
}

void Instrument::changeValue(int steps) {
  Setting& s = pages_[static_cast<std::size_t>(page_)].settings[static_cast<std::size_t>(cursor_)];
  // GAIN at 42 with step 0.5 goes to 42.5 on +1; at its max of 110, another +1 keeps it at 110.
  s.value = std::clamp(s.value + steps * s.step, s.min, s.max);
}

void Instrument::selectPage(int page) {
  page_ = page;
  cursor_ = 0;
  itemOpen_ = false;
}

void Instrument::handlePacket(std::span<const std::uint8_t> packet, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  ++stateVersion_;
  // The size check comes first, so every fixed offset that showMessage and showNumber read lies
  // inside the packet.
  if (packet.size() != wire::kPacketSize) {
    qCDebug(lcSim) << "packet of" << packet.size() << "bytes ignored";
    return;
  }
  if (packet[0] == wire::kMessageMarker0 && packet[1] == wire::kMessageMarker1) {
    showMessage(packet, now);
  } else if (packet[0] == wire::kNumberMarker0 && packet[1] == wire::kNumberMarker1) {
    showNumber(packet, now);
  } else {
    qCDebug(lcSim) << "packet without a known marker ignored";
  }
}

void Instrument::showMessage(std::span<const std::uint8_t> packet, Clock::time_point now) {
  std::string text;
  for (std::size_t k = 0; k < wire::kMessageMaxChars; ++k) {
    // Each character is a two-byte cell, high byte then code; a 0/0 cell ends the text and a
    // non-zero high byte shows '?'.
    const std::uint8_t high = packet[wire::kMessageFirstCell + 2 * k];
    const std::uint8_t code = packet[wire::kMessageFirstCell + 2 * k + 1];
    if (high == 0 && code == 0) break;
    text += high == 0 ? printable(code) : '?';
  }
  // The message time is high byte first, unlike the number packet's little-endian fields: bytes
  // 0x01 and 0x2C give 300 ticks, 6 s.
  const auto ticks = static_cast<std::uint16_t>((packet[wire::kMessageTimeHigh] << 8) | packet[wire::kMessageTimeLow]);
  message_ = {{0, 0, std::move(text)}, expiry(ticks, now)};
  hasMessage_ = true;
}

void Instrument::showNumber(std::span<const std::uint8_t> packet, Clock::time_point now) {
  std::string text;
  for (std::size_t k = 0; k < wire::kNumberTextChars; ++k) {
    const std::uint8_t c = packet[wire::kNumberText + k];
    if (c == 0) break;
    text += printable(c);
  }
  const auto x = static_cast<std::int16_t>(le::get16(packet, wire::kNumberX));
  const auto y = static_cast<std::int16_t>(le::get16(packet, wire::kNumberY));
  // notes_ is never pruned by time, so when it is full the oldest by arrival goes, whether or not
  // it has expired.
  if (notes_.size() >= kMaxNotes) notes_.erase(notes_.begin());
  notes_.push_back({{x, y, std::move(text)}, expiry(le::get16(packet, wire::kNumberTime), now)});
}

double Instrument::settingValue(int page, const char* name, double fallback) const {
  // Looks the setting up by name with strcmp on the given page; the fallback is returned when no
  // setting has that name.
  for (const Setting& s : pages_[static_cast<std::size_t>(page)].settings) {
    if (std::strcmp(s.name, name) == 0) return s.value;
  }
  return fallback;
}

ScreenContent Instrument::content(std::uint32_t frame, Clock::time_point now) const {
  ScreenContent c;
  const Page& page = pages_[static_cast<std::size_t>(page_)];
  c.modeTitle = modeTitle_;
  for (const Setting& s : page.settings) {
    char value[24];
    // The buffer holds 23 characters plus the terminator, and snprintf cuts anything longer; GAIN
    // 42 with "%.1fDB" gives "42.0DB".
    std::snprintf(value, sizeof value, s.format, s.value);
    c.menu.push_back({s.name, value});
  }
  c.cursor = cursor_;
  c.itemOpen = itemOpen_;
  c.pageTitle = std::string(page.title) + "  " + std::to_string(page_ + 1) + "/" + std::to_string(kPageCount);
  for (int i = 0; i < kPageCount; ++i) c.softKeys[static_cast<std::size_t>(i)] = pages_[static_cast<std::size_t>(i)].softKey;
  c.activeSoftKey = page_;
  c.pcLink = pcLink_;
  c.keysLocked = keysLocked_;
  if (hasMessage_ && now < message_.until) c.message = message_.note.text;
  for (const TimedText& t : notes_) {
    if (now < t.until) c.notes.push_back(t.note);
  }
  c.frame = frame;
  // Pages 0 and 1 are A-SCAN and GATES from initialPages; renaming a setting there leaves these
  // values at their fallbacks.
  c.gainDb = settingValue(0, "GAIN", c.gainDb);
  c.rangeMm = settingValue(0, "RANGE", c.rangeMm);
  c.delayMm = settingValue(0, "DELAY", c.delayMm);
  c.gateA = {settingValue(1, "A START", 0), settingValue(1, "A WIDTH", 0), settingValue(1, "A LEVEL", 0)};
  c.gateB = {settingValue(1, "B START", 0), settingValue(1, "B WIDTH", 0), settingValue(1, "B LEVEL", 0)};
  return c;
}

// Callers must hold mutex_; paint, composeNextFrame and refresh each lock it before calling.
void Instrument::paintLocked(IndexPicture& picture, std::uint32_t frame, Clock::time_point now) const {
  if (bootingAt(now)) {
    // 750 ms into a 1500 ms boot gives 0.5; a zero boot time yields 1.0 and no division by zero.
    const double progress = bootTime_.count() > 0
                                ? std::chrono::duration<double>(now - bootStarted_) / bootTime_
                                : 1.0;
    paintBootScreen(progress, picture);
    return;
  }
  paintInstrumentScreen(content(frame, now), picture);
}

void Instrument::paint(IndexPicture& picture, std::uint32_t frame, Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  paintLocked(picture, frame, now);
}

void Instrument::composeNextFrame(IndexPicture& picture, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  paintLocked(picture, frame_++, now);
  ++framesComposed_;
}

Instrument::LiveScreen::Mark Instrument::markAt(Clock::time_point origin, Clock::time_point now) const {
  LiveScreen::Mark mark;
  // The trace frame is whole refresh periods since the origin: 130 ms after it, with 40 ms
  // periods, gives frame 3.
  mark.frame = now > origin ? static_cast<std::uint32_t>((now - origin) / kRefreshPeriod) : 0;
  mark.stateVersion = stateVersion_;
  mark.booting = bootingAt(now);
  // messageShown and notesShown change when a timer runs out without a new version, which forces
  // the repaint at expiry.
  mark.messageShown = hasMessage_ && now < message_.until;
  mark.notesShown = static_cast<std::size_t>(
      std::count_if(notes_.begin(), notes_.end(), [&](const TimedText& t) { return now < t.until; }));
  return mark;
}

bool Instrument::refresh(LiveScreen& screen, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // The first refresh fixes the origin, so its mark has frame 0, and painted_ being false forces
  // the paint.
  if (!screen.painted_) screen.origin_ = now;
  const LiveScreen::Mark mark = markAt(screen.origin_, now);
  if (screen.painted_ && mark == screen.mark_) return false;
  paintLocked(screen.picture, mark.frame, now);
  screen.mark_ = mark;
  screen.painted_ = true;
  ++framesComposed_;
  return true;
}

Instrument::Status Instrument::status(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  Status s;
  s.modeTitle = modeTitle_;
  s.page = page_;
  s.cursor = cursor_;
  s.itemOpen = itemOpen_;
  s.pcLink = pcLink_;
  s.keysLocked = keysLocked_;
  s.booting = bootingAt(now);
  if (hasMessage_ && now < message_.until) s.message = message_.note.text;
  s.framesComposed = framesComposed_;
  return s;
}

}  // namespace qx::sim
