// Screen composition with any bytes of any length. The input is drawn as it stands
// (usually refused as too short), then laid end to end until it fills a whole screen,
// with block indices of every value. Both drawing paths get it: the block drawing that
// serves the live screen, and the run-by-run copies an observed renderer takes. They must
// leave the same picture and present the same number of times. Last, one segment is
// drawn at a place and from a start taken from the input.

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "view/offscreen_draw_control.h"
#include "view/screen_format.h"
#include "view/tile_renderer.h"

namespace {

using qx::view::OffscreenDrawControl;
using qx::view::TileRenderer;

void fail(const char* what) {
  std::fprintf(stderr, "screen composition: %s\n", what);
  std::abort();
}

std::vector<std::uint8_t> filledScreen(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> screen(qx::screen::kTransferBytes);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = bytes[i % bytes.size()];
  return screen;
}

// The renderers live across inputs, as the program's does across screens: building the
// 256 tiles for every input would cost more than drawing. Both start black and get the
// same screens, so any difference comes from the input at hand.
struct Renderers {
  Renderers() {
    fast.DXDrawInitialize(fastControl);
    runs.DXDrawInitialize(runsControl);
    runs.SetCopyObserver([](int, int, int) {});
  }
  OffscreenDrawControl fastControl;
  OffscreenDrawControl runsControl;
  TileRenderer fast;
  TileRenderer runs;
};

Renderers& renderers() {
  static Renderers instance;
  return instance;
}

void drawBothWays(std::span<const std::uint8_t> screen) {
  Renderers& r = renderers();
  r.fast.DrawVideoData(screen, r.fastControl);
  r.runs.DrawVideoData(screen, r.runsControl);
  if (r.fast.BackSurface().Image() != r.runs.BackSurface().Image()) fail("the two drawing paths differ");
  if (r.fastControl.Presentations() != r.runsControl.Presentations()) fail("the two paths present differently");
  if (r.fastControl.BackBuffer().Image() != r.runsControl.BackBuffer().Image()) fail("the back buffers differ");
}

// Any place and any start: pieces off the picture are refused, never written past it.
void drawOneSegment(qx::fuzz::FuzzInput& input, std::span<const std::uint8_t> whole) {
  const int x = static_cast<std::int32_t>(input.u32());
  const int y = static_cast<std::int16_t>(input.u16());
  const std::size_t start = input.u16();
  renderers().runs.DrawSegment(x, y, whole, start);
  renderers().fast.DrawSegment(x, y, whole, start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (bytes.size() >= qx::screen::kTransferBytes) {
    drawBothWays(bytes);
  } else {
    drawBothWays(bytes);  // refused: too short
    if (bytes.empty()) return 0;
    const std::vector<std::uint8_t> screen = filledScreen(bytes);
    drawBothWays(screen);
  }
  qx::fuzz::FuzzInput input(bytes);
  drawOneSegment(input, bytes);
  return 0;
}
