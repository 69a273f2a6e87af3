// The render tool's reading of a dump file, then its drawing, with input of any length
// and content. A dump is taken exactly when it holds one whole screen; anything else is
// refused with a reason and nothing of it is kept.

#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "view/offscreen_draw_control.h"
#include "view/screen_dump.h"
#include "view/screen_format.h"
#include "view/tile_renderer.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "dump reading: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer file(&bytes);
  file.open(QIODevice::ReadOnly);
  const qx::view::ScreenDump dump = qx::view::ReadScreenDump(file, QStringLiteral("dump.bin"));

  const bool whole = size == qx::screen::kTransferBytes;
  if (dump.ok() != whole) fail(whole ? "a whole screen was refused" : "a partial screen was taken");
  if (!dump.ok()) {
    if (!dump.data.isEmpty()) fail("a refused dump kept its bytes");
    return 0;
  }
  if (dump.data != bytes) fail("the dump read differs from the file");

  qx::view::OffscreenDrawControl control;
  qx::view::TileRenderer renderer;
  renderer.DXDrawInitialize(control);
  renderer.DrawVideoData({reinterpret_cast<const std::uint8_t*>(dump.data.constData()),
                          static_cast<std::size_t>(dump.data.size())},
                         control);
  return 0;
}
