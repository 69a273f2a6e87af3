#pragma once
// Reading a raw screen dump: one whole streamed screen transfer, byte for byte, as the
// render tool takes it from a file. Anything else (shorter, longer, unreadable) is
// refused with a reason, so a caller never draws part of a screen.

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <span>

#include "view/screen_format.h"

namespace qx::view {

using ScreenDumpBytes = std::span<std::uint8_t, screen::kTransferBytes>;

// Reads one dump from `input` (open for reading) into `screen`, the caller's buffer, so
// reading many dumps allocates nothing. Returns why the input is not a screen dump, or
// an empty text on success; on failure `screen` holds nothing usable. `name` only goes
// into the error text. Reads at most one byte more than a screen, so an oversized input
// is seen without reading it all.
QString ReadScreenDump(QIODevice& input, const QString& name, ScreenDumpBytes screen);

}  // namespace qx::view
