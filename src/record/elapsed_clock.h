#pragma once
// Time in a recording as the status bar shows it: hours, minutes and seconds, the hours
// never wrapping (a replay of a long capture may pass a day).

#include <QString>
#include <cstdint>

namespace qx::record {

inline QString ElapsedClock(std::uint64_t us) {
  const std::uint64_t s = us / 1000000;
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600, 2, 10, QLatin1Char('0'))
      .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace qx::record
