#pragma once
// The texts of the data-rate and frame-rate panels, and the small digit-place pattern
// formatter behind them.
//
// In a pattern every '0' is a digit place that always prints a digit (leading zeros
// included); the first '.' is the decimal point and prints as the locale's decimal
// separator; every other character prints as it stands. Digits beyond the places of the
// integer part print in front of its first place. The fraction is rounded to its places
// with halves away from zero, judged on the value's shortest decimal form, so 0.35 rounds
// to 0.4 although the nearest double lies just below it.

#include <QLocale>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace qx::monitor {

inline constexpr char16_t kDataRatePattern[] = u"0 000 000 byte/s";
inline constexpr char16_t kFrameRatePattern[] = u"  00.0 cadr/s";

QString FormatByPattern(double value, QStringView pattern, const QLocale& locale);

// Bytes received in the last second.
QString FormatDataRate(std::int32_t bytesPerSecond, const QLocale& locale = QLocale::system());

// Screens received in the last second: one whole screen a transfer of 39936 bytes.
double FramesFromBytes(std::int32_t bytes);
QString FormatFrameRate(std::int32_t bytesPerSecond, const QLocale& locale = QLocale::system());
QString FormatScreenRate(double screensPerSecond, const QLocale& locale = QLocale::system());

}  // namespace qx::monitor
