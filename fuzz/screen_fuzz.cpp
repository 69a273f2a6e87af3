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

void drawBothWays(std::span<const std::uint8_t> screen) {
  OffscreenDrawControl fastControl;
  OffscreenDrawControl runsControl;
  TileRenderer fast;
  TileRenderer runs;
  fast.DXDrawInitialize(fastControl);
  runs.DXDrawInitialize(runsControl);
  runs.SetCopyObserver([](int, int, int) {});

  fast.DrawVideoData(screen, fastControl);
  runs.DrawVideoData(screen, runsControl);
  if (fast.BackSurface().Image() != runs.BackSurface().Image()) fail("the two drawing paths differ");
  if (fastControl.Presentations() != runsControl.Presentations()) fail("the two paths present differently");
  if (fastControl.BackBuffer().Image() != runsControl.BackBuffer().Image()) fail("the back buffers differ");
}

// Any place and any start: pieces off the picture are refused, never written past it.
void drawOneSegment(qx::fuzz::FuzzInput& input, std::span<const std::uint8_t> whole) {
  OffscreenDrawControl control;
  TileRenderer renderer;
  renderer.DXDrawInitialize(control);
  const int x = static_cast<std::int32_t>(input.u32());
  const int y = static_cast<std::int16_t>(input.u16());
  const std::size_t start = input.u16();
  renderer.DrawSegment(x, y, whole, start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  {
    OffscreenDrawControl control;
    TileRenderer renderer;
    renderer.DXDrawInitialize(control);
    renderer.DrawVideoData(bytes, control);
  }
  if (bytes.empty()) return 0;
  if (bytes.size() >= qx::screen::kTransferBytes) {
    drawBothWays(bytes);
  } else {
    const std::vector<std::uint8_t> screen = filledScreen(bytes);
    drawBothWays(screen);
  }
  qx::fuzz::FuzzInput input(bytes);
  drawOneSegment(input, bytes);
  return 0;
}
