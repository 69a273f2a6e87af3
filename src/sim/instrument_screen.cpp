/*
 * Paints the simulated instrument's screen into an IndexPicture from a ScreenContent, and
 * separately a boot screen with a progress bar. paintInstrumentScreen clears to black and then
 * calls the part painters in a fixed order, so later parts (menu, open-item box, PC texts) draw
 * over earlier ones. traceHeight works out each trace column from the constant echoes, the gain
 * and the frame, and paintTrace passes the highest point in gate A on to paintReadouts. No state
 * is kept between calls, so the same content and frame always give the same picture.
 */
#include "sim/instrument_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qx::sim {
namespace {

using namespace colour;

// With kAScan's 250 x 160 pixels these give divisions of 25 x 20 pixels.
constexpr int kDivisionsX = 10, kDivisionsY = 8;
// The depth that the full sweep width stands for in the readout and the axis labels.
constexpr double kRangeMm = 100.0;

// Stable pseudo-random noise from a position and a frame, without shared state.
std::uint32_t hash32(std::uint32_t v) {
  // Alternating xor-shifts and multiplies mix the bits, so neighbouring inputs give unrelated
  // outputs.
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

struct Echo {
  double position;  // fraction of the sweep
  double width;     // fraction of the sweep
  double peak;      // fraction of the screen height at full swing
  double speed;     // radians a frame
  double phase;
};

// Three echoes with falling peaks; their different speeds and phases keep them from rising and
// falling in step.
constexpr Echo kEchoes[] = {
    {0.34, 0.012, 0.80, 0.11, 0.0},
    {0.58, 0.014, 0.55, 0.07, 1.9},
    {0.83, 0.016, 0.35, 0.05, 4.1},
};

struct Gate {
  double start, end, level;  // fractions of width and height
  std::uint8_t colour;
};
// Only gate A is searched for the readout peak; gate B is drawn but never measured.
constexpr Gate kGateA{0.28, 0.42, 0.50, kRed};
constexpr Gate kGateB{0.52, 0.66, 0.30, kAqua};

// Height of the rectified A-scan at sweep fraction `f`, as a fraction of the screen
// height: the transmit pulse at the left, the echoes rising and falling with the frame,
// and a little grass of noise everywhere.
double traceHeight(double f, int x, const ScreenContent& c) {
  // Converts decibels to a linear factor relative to 42 dB: 42 gives 1.0, 48 about 2.0, 36 about
  // 0.5. The transmit pulse below is not scaled by it.
  const double gain = std::pow(10.0, (c.gainDb - 42.0) / 20.0);
  // The pulse decays with a width of 0.012 of the sweep: 0.95 at f = 0 and about 0.35 at f =
  // 0.012.
  double h = 0.95 * std::exp(-f / 0.012);  // transmit pulse
  for (const Echo& e : kEchoes) {
    // As the sine runs from -1 to 1, the swing runs from 0.1 to 1.0 of the echo's peak.
    const double swing = 0.55 + 0.45 * std::sin(c.frame * e.speed + e.phase);
    // d is the distance from the echo's centre in echo widths, so exp(-d*d) gives a Gaussian bump.
    const double d = (f - e.position) / e.width;
    // Varies between 0.65 and 1.0 to put a ripple inside each bump.
    const double ringing = 0.65 + 0.35 * std::fabs(std::cos(d * 2.2));
    h += gain * e.peak * swing * std::exp(-d * d) * ringing;
  }
  // The noise depends only on the column and the frame, so repainting the same frame repeats the
  // same grass.
  const std::uint32_t n = hash32(static_cast<std::uint32_t>(x) * 0x9E3779B1U ^ c.frame * 0x85EBCA77U);
  // The hash's low byte gives a noise floor between 0.015 and 0.05.
  h += 0.015 + 0.035 * static_cast<double>(n & 0xFF) / 255.0;
  // High gain saturates at the top of the A-scan instead of leaving it.
  return std::clamp(h, 0.0, 1.0);
}

int heightToY(double h, const Rect& area) {
  // Height 0 maps to the last row and 1 to area.y. For kAScan (y 16, h 160): 0 gives 175, 1 gives
  // 16, and 0.5 gives 175 - lround(79.5) = 95.
  return area.bottom() - 1 - static_cast<int>(std::lround(h * (area.h - 1)));
}

void paintTitleBar(PicturePainter& p, const ScreenContent& c) {
  const Rect& bar = layout::kTitleBar;
  p.fillRect(bar, kNavy);
  p.text(3, 2, c.modeTitle, kWhite);
  char gain[16];
  std::snprintf(gain, sizeof gain, "%.1fDB", c.gainDb);
  // Right-aligns the gain text 3 pixels inside the bar's right edge.
  p.text(bar.right() - 3 - PicturePainter::textWidth(gain), 2, gain, kYellow);
  if (c.pcLink) {
    p.fillRect(layout::kPcMark, kLime);
    p.centredText(layout::kPcMark, "PC", kBlack);
  }
  if (c.keysLocked) {
    // A padlock: a shackle over a body with a keyhole.
    const Rect& m = layout::kLockMark;
    // A 5 x 5 shackle outline that overlaps the 9 x 5 body by one row; the keyhole is a single
    // pixel in the bar's navy.
    p.frameRect({m.x + 2, m.y, 5, 5}, kRed);
    p.fillRect({m.x, m.y + 4, 9, 5}, kRed);
    p.pixel(m.x + 4, m.y + 6, kNavy);
  }
}

void paintGrid(PicturePainter& p) {
  const Rect& a = layout::kAScan;
  const int dx = a.w / kDivisionsX, dy = a.h / kDivisionsY;
  // Only interior lines are drawn, because the frame below covers the edges.
  for (int i = 1; i < kDivisionsX; ++i) p.dottedVLine(a.x + i * dx, a.y, a.bottom() - 1, 4, kGray);
  for (int j = 1; j < kDivisionsY; ++j) p.dottedHLine(a.x, a.right() - 1, a.y + j * dy, 4, kGray);
  // The frame lies one pixel outside the area, so trace columns never cover it.
  p.frameRect({a.x - 1, a.y - 1, a.w + 2, a.h + 2}, kSilver);
  // Ticks below and left of the frame: long at divisions, short at half divisions.
  for (int i = 0; i <= 2 * kDivisionsX; ++i) {
    // Half divisions use integer division: with dx = 25, i = 1 puts the tick at offset 12.
    const int x = a.x + i * dx / 2;
    // Odd i is a half division and gets a 1-pixel tick; even i gets a 3-pixel tick.
    p.vLine(x, a.bottom() + 1, a.bottom() + (i % 2 ? 1 : 3), kSilver);
  }
  for (int j = 0; j <= 2 * kDivisionsY; ++j) {
    const int y = a.y + j * dy / 2;
    // Ticks end at a.x - 2, next to the frame at a.x - 1: 3 pixels long at divisions and 1 pixel
    // at half divisions.
    p.hLine(a.x - (j % 2 ? 2 : 4), a.x - 2, y, kSilver);
  }
}

void paintGate(PicturePainter& p, const Gate& g) {
  const Rect& a = layout::kAScan;
  // Gate A: 0.28 x 250 = 70 and 0.42 x 250 = 105, so it spans x 74 to 109.
  const int x0 = a.x + static_cast<int>(g.start * a.w), x1 = a.x + static_cast<int>(g.end * a.w);
  const int y = heightToY(g.level, a);
  p.hLine(x0, x1, y, g.colour);
  p.vLine(x0, y - 2, y + 2, g.colour);
  p.vLine(x1, y - 2, y + 2, g.colour);
}

// x is the column offset inside the A-scan, not a screen x; the defaults stand if no column in the
// gate is higher than 0.
struct Peak {
  double height = 0;
  int x = 0;
};

// Paints the trace and returns the highest point inside gate A, for the readouts.
Peak paintTrace(PicturePainter& p, const ScreenContent& c) {
  const Rect& a = layout::kAScan;
  const int gateX0 = a.x + static_cast<int>(kGateA.start * a.w);
  const int gateX1 = a.x + static_cast<int>(kGateA.end * a.w);
  Peak peak;
  // Starting from column 0's own y makes the first segment a single pixel. Joining each column to
  // the previous y keeps steep echo flanks continuous.
  int previousY = heightToY(traceHeight(0.0, 0, c), a);
  for (int i = 0; i < a.w; ++i) {
    const double h = traceHeight(static_cast<double>(i) / a.w, i, c);
    const int y = heightToY(h, a);
    p.vLine(a.x + i, previousY, y, kLime);
    previousY = y;
    const int x = a.x + i;
    // The gate test is inclusive at both ends; the strict > keeps the leftmost of equal maxima.
    if (x >= gateX0 && x <= gateX1 && h > peak.height) peak = {h, i};
  }
  return peak;
}

void paintAxisLabels(PicturePainter& p) {
  const Rect& a = layout::kAScan;
  const int dx = a.w / kDivisionsX;
  // Labels every second division give 0, 20 ... 100, which matches kRangeMm across ten divisions.
  for (int i = 0; i <= kDivisionsX; i += 2) {
    const std::string label = std::to_string(i * 10);
    const int x = a.x + i * dx - PicturePainter::textWidth(label) / 2;
    // Clamping stops the first label from starting left of 0 and the last one from ending past the
    // A-scan's right edge.
    p.text(std::clamp(x, 0, a.right() - PicturePainter::textWidth(label)), a.bottom() + 4, label, kGray);
  }
}

void paintReadouts(PicturePainter& p, const Peak& peak) {
  const Rect& r = layout::kReadouts;
  p.fillRect(r, kBlack);
  char line[48];
  // Scales the column to millimetres: column 100 of 250 gives 40.0 mm.
  const double depth = kRangeMm * peak.x / layout::kAScan.w;
  std::snprintf(line, sizeof line, "H %3d%%  S %5.1fMM", static_cast<int>(std::lround(peak.height * 100)), depth);
  p.text(r.x + 4, r.y + 1, line, kYellow);
  p.text(r.x + 4 + PicturePainter::textWidth(line) + 12, r.y + 1, "A", kRed);
  p.text(r.x + 4 + PicturePainter::textWidth(line) + 24, r.y + 1, "B", kAqua);
}

void paintMenu(PicturePainter& p, const ScreenContent& c) {
  const Rect& m = layout::kMenu;
  p.fillRect(m, kBlack);
  for (std::size_t i = 0; i < c.menu.size(); ++i) {
    // Items are 26 pixels apart and drawn 24 high, which leaves a 2-pixel gap.
    const Rect item{m.x, m.y + static_cast<int>(i) * layout::kMenuItemHeight, m.w, layout::kMenuItemHeight - 2};
    // With the menu ending at 196, item 6 ends at 194 and item 7 would end at 220, so at most
    // seven items show.
    if (item.bottom() > m.bottom()) break;
    const bool underCursor = static_cast<int>(i) == c.cursor;
    // The cursor item turns from teal to olive when it is open for editing.
    p.fillRect(item, underCursor ? (c.itemOpen ? kOlive : kTeal) : kBlack);
    p.frameRect(item, underCursor ? kWhite : kGray);
    p.text(item.x + 3, item.y + 3, c.menu[i].name, underCursor ? kWhite : kSilver);
    p.text(item.x + 3, item.y + 13, c.menu[i].value, underCursor ? kYellow : kWhite);
  }
}

void paintOpenItem(PicturePainter& p, const ScreenContent& c) {
  // A cursor that is negative or past the end draws no box even when itemOpen is set.
  if (!c.itemOpen || c.cursor < 0 || c.cursor >= static_cast<int>(c.menu.size())) return;
  const MenuItem& item = c.menu[static_cast<std::size_t>(c.cursor)];
  const Rect box{60, 60, 140, 48};
  p.fillRect(box, kNavy);
  p.frameRect(box, kWhite);
  p.fillRect({box.x + 1, box.y + 1, box.w - 2, 11}, kTeal);
  p.centredText({box.x, box.y + 2, box.w, 9}, item.name, kWhite);
  p.centredText({box.x, box.y + 16, box.w, 14}, "< " + item.value + " >", kYellow, 2);
  p.centredText({box.x, box.y + 36, box.w, 9}, "ESC CLOSE", kSilver);
}

void paintPageLine(PicturePainter& p, const ScreenContent& c) {
  const Rect& r = layout::kPageLine;
  p.fillRect(r, kBlack);
  // The screen keys' arrows at both ends.
  for (int i = 0; i < 4; ++i) {
    // Columns grow from 1 to 7 pixels tall: the left arrow points left and its mirror on the right
    // points right.
    p.vLine(r.x + 3 + i, r.y + 4 - i, r.y + 4 + i, kYellow);
    p.vLine(r.right() - 4 - i, r.y + 4 - i, r.y + 4 + i, kYellow);
  }
  p.centredText(r, c.pageTitle, kWhite);
}

void paintSoftKeys(PicturePainter& p, const ScreenContent& c) {
  const Rect& r = layout::kSoftKeys;
  p.fillRect(r, kBlack);
  const int w = r.w / 4;
  for (int i = 0; i < 4; ++i) {
    const Rect key{r.x + i * w + 1, r.y, w - 2, r.h - 1};
    p.fillRect(key, kPurple);
    p.frameRect(key, kFuchsia);
    p.text(key.x + 3, key.y + 2, "F" + std::to_string(i + 1), kYellow);
    // Keys with empty labels show only their F number.
    p.centredText({key.x, key.y + 10, key.w, 10}, c.softKeys[static_cast<std::size_t>(i)], kWhite);
  }
}

void paintPcTexts(PicturePainter& p, const ScreenContent& c) {
  if (!c.message.empty()) {
    const Rect& a = layout::kAScan;
    const Rect band{a.x + 1, a.y + 1, a.w - 2, 11};
    p.fillRect(band, kMaroon);
    p.centredText(band, c.message, kWhite);
  }
  // Notes use the PC's coordinates as given; the painter clips any part that falls off the screen.
  for (const ScreenNote& note : c.notes) p.text(note.x, note.y, note.text, kFuchsia);
}

}  // namespace

ScreenContent typicalContent(std::uint32_t frame) {
  ScreenContent c;
  // The GAIN value matches gainDb's default of 42.0.
  c.menu = {{"GAIN", "42.0DB"}, {"RANGE", "100MM"}, {"DELAY", "0.0MM"}, {"VELOC", "5920"},
            {"GATE A", "28.0MM"}, {"GATE B", "52.0MM"}, {"PROBE", "P 5MHZ"}};
  c.softKeys = {"FREEZE", "PEAK", "ENV", "SAVE"};
  c.frame = frame;
  return c;
}

void paintInstrumentScreen(const ScreenContent& c, IndexPicture& picture) {
  PicturePainter p(picture);
  p.fill(kBlack);
  paintTitleBar(p, c);
  paintGrid(p);
  paintGate(p, kGateA);
  paintGate(p, kGateB);
  // Drawn after the gates, so the trace covers gate lines where they cross.
  const Peak peak = paintTrace(p, c);
  paintAxisLabels(p);
  paintReadouts(p, peak);
  paintMenu(p, c);
  paintOpenItem(p, c);
  paintPageLine(p, c);
  paintSoftKeys(p, c);
  // PC texts come last, so they lie over everything else.
  paintPcTexts(p, c);
}

void paintBootScreen(double progress, IndexPicture& picture) {
  PicturePainter p(picture);
  p.fill(kNavy);
  p.centredText({0, 50, screen::kWidth, 30}, "QX4470", kWhite, 4);
  p.centredText({0, 95, screen::kWidth, 10}, "ULTRASONIC FLAW DETECTOR", kAqua);
  p.centredText({0, 120, screen::kWidth, 10}, "STARTING...", kSilver);
  const Rect bar{60, 150, 200, 12};
  p.frameRect(bar, kWhite);
  // The inner width is bar.w - 4 = 196, so progress 0.5 fills 98 pixels; values outside 0..1 are
  // clamped.
  const int filled = static_cast<int>(std::clamp(progress, 0.0, 1.0) * (bar.w - 4));
  p.fillRect({bar.x + 2, bar.y + 2, filled, bar.h - 4}, kYellow);
}

}  // namespace qx::sim
