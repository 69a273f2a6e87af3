#include "view/screen_dump.h"

#include <algorithm>

#include "view/screen_format.h"

namespace qx::view {

ScreenDump ReadScreenDump(QIODevice& input, const QString& name) {
  constexpr auto kScreen = static_cast<qint64>(screen::kTransferBytes);
  ScreenDump dump;
  dump.data = input.read(kScreen + 1);
  const qint64 got = dump.data.size();
  // A pipe has no size of its own: what could be read is all that is known of it.
  const qint64 size = input.isSequential() ? got : std::max(input.size(), got);
  if (got == kScreen && size == kScreen) return dump;
  const QString sizeText = input.isSequential() && got > kScreen
                               ? QStringLiteral("more than %1").arg(kScreen)
                               : QString::number(size);
  dump.error = QStringLiteral("%1 has %2 bytes; a screen dump has exactly %3").arg(name, sizeText).arg(kScreen);
  dump.data.clear();
  return dump;
}

}  // namespace qx::view
