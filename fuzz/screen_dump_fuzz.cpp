// The render tool's reading of a dump file, with input of any length and content. A dump
// is taken exactly when it holds one whole screen, byte for byte; anything else is
// refused. (Drawing what was read is the screen target's job.)

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "view/screen_dump.h"
#include "view/screen_format.h"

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
  static std::array<std::uint8_t, qx::screen::kTransferBytes> screen;
  const QString error = qx::view::ReadScreenDump(file, QStringLiteral("dump.bin"), screen);

  const bool whole = size == qx::screen::kTransferBytes;
  if (error.isEmpty() != whole) fail(whole ? "a whole screen was refused" : "a partial screen was taken");
  if (whole && !std::equal(screen.begin(), screen.end(), data)) fail("the dump read differs from the file");
  return 0;
}
