#pragma once
// Reading a raw screen dump: one whole streamed screen transfer, byte for byte, as the
// render tool takes it from a file. Anything else (shorter, longer, unreadable) is
// refused with a reason, so a caller never draws part of a screen.

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace qx::view {

struct ScreenDump {
  QByteArray data;  // exactly one screen transfer when `error` is empty
  QString error;    // why the input is not a screen dump; empty on success

  bool ok() const { return error.isEmpty(); }
};

// Reads one dump from `input` (open for reading). `name` only goes into the error text.
// Reads at most one byte more than a screen, so an oversized input is seen without
// reading it all.
ScreenDump ReadScreenDump(QIODevice& input, const QString& name);

}  // namespace qx::view
