#include "view/screen_dump.h"

#include <algorithm>

namespace qx::view {

QString ReadScreenDump(QIODevice& input, const QString& name, ScreenDumpBytes screen) {
  constexpr auto kScreen = static_cast<qint64>(screen::kTransferBytes);
  const qint64 got = input.read(reinterpret_cast<char*>(screen.data()), kScreen);
  char extra = 0;
  const qint64 beyond = got == kScreen ? input.read(&extra, 1) : 0;
  if (got == kScreen && beyond == 0) return {};
  if (got < 0) return QStringLiteral("cannot read %1: %2").arg(name, input.errorString());
  // A pipe has no size of its own: what could be read is all that is known of it.
  const qint64 read = got + std::max<qint64>(beyond, 0);
  const qint64 size = input.isSequential() ? read : std::max(input.size(), read);
  const QString sizeText = input.isSequential() && read > kScreen ? QStringLiteral("more than %1").arg(kScreen)
                                                                  : QString::number(size);
  return QStringLiteral("%1 has %2 bytes; a screen dump has exactly %3").arg(name, sizeText).arg(kScreen);
}

}  // namespace qx::view
