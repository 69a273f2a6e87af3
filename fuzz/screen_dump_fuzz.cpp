// The render tool's reading of a dump file, with input of any length and content. A dump
// is taken exactly when it holds one whole screen, byte for byte; anything else is
// refused and nothing of it is kept. (Drawing what was read is the screen target's job.)

#include <QBuffer>
#include <QByteArray>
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
  const qx::view::ScreenDump dump = qx::view::ReadScreenDump(file, QStringLiteral("dump.bin"));

  const bool whole = size == qx::screen::kTransferBytes;
  if (dump.ok() != whole) fail(whole ? "a whole screen was refused" : "a partial screen was taken");
  if (!dump.ok()) {
    if (!dump.data.isEmpty()) fail("a refused dump kept its bytes");
    return 0;
  }
  if (dump.data != bytes) fail("the dump read differs from the file");
  return 0;
}
