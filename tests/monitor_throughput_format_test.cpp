// The data-rate and frame-rate texts, and the digit-place patterns behind them.

#include <gtest/gtest.h>

#include "support/monitor_print.h"

#include <QLocale>
#include <climits>

#include "monitor/throughput_format.h"

namespace {

using namespace qx::monitor;

TEST(ThroughputFormat, RatesOfTypicalCounts) {
  struct Case {
    std::int32_t bytes;
    const char* dataRate;
    const char* frameRate;
  };
  const Case cases[] = {
      {0, "0 000 000 byte/s", "  00.0 cadr/s"},
      {39936, "0 039 936 byte/s", "  01.1 cadr/s"},       // one screen
      {30 * 39936, "1 198 080 byte/s", "  32.0 cadr/s"},   // thirty screens
      {12345678, "12 345 678 byte/s", "  329.7 cadr/s"},  // more digits than places
      {INT_MAX, "2147 483 647 byte/s", "  57358.0 cadr/s"},
      // Exact halves round away from zero, on the decimal value (0.05, 0.25, 0.35)...
      {1872, "0 001 872 byte/s", "  00.1 cadr/s"},
      {9360, "0 009 360 byte/s", "  00.3 cadr/s"},
      {13104, "0 013 104 byte/s", "  00.4 cadr/s"},
      // ...and just below a half rounds down (0.0499...).
      {1871, "0 001 871 byte/s", "  00.0 cadr/s"},
      // Rounding carries into the integer digits: 9.95 and 99.95.
      {372528, "0 372 528 byte/s", "  10.0 cadr/s"},
      {3742128, "3 742 128 byte/s", "  100.0 cadr/s"},
      // A negative count never comes from the thread; it still prints plainly.
      {-39936, "-0 039 936 byte/s", "  -01.1 cadr/s"},
  };
  const QLocale c = QLocale::c();
  for (const Case& k : cases) {
    EXPECT_EQ(FormatDataRate(k.bytes, c), QString::fromLatin1(k.dataRate)) << k.bytes;
    EXPECT_EQ(FormatFrameRate(k.bytes, c), QString::fromLatin1(k.frameRate)) << k.bytes;
  }
}

TEST(ThroughputFormat, DecimalSeparatorComesFromTheLocaleGroupingNever) {
  const QLocale german(QLocale::German, QLocale::Germany);
  ASSERT_EQ(german.decimalPoint(), QStringLiteral(","));
  EXPECT_EQ(FormatFrameRate(30 * 39936, german), QStringLiteral("  32,0 cadr/s"));
  // The blanks of the pattern are its own; the locale's group separator never appears.
  EXPECT_EQ(FormatDataRate(12345678, german), QStringLiteral("12 345 678 byte/s"));
  EXPECT_EQ(FormatDataRate(1198080, QLocale(QLocale::English, QLocale::UnitedStates)),
            QStringLiteral("1 198 080 byte/s"));
}

TEST(ThroughputFormat, OtherPatterns) {
  struct Case {
    double value;
    const char16_t* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {3.14159, u"0.000", "3.142"},
      {2.5, u"0", "3"},          // no fraction places: rounds to a whole number
      {-2.5, u"0", "-3"},
      {-0.04, u"0.0", "0.0"},    // rounds to zero: no sign
      {0.5, u"x0y", "x1y"},      // letters around a place print as they stand
      {7.0, u"00.00 a.b", "07.00 a.b"},  // only the first point is the separator
      {1234.0, u"[00]", "[1234]"},
  };
  const QLocale c = QLocale::c();
  for (const Case& k : cases) {
    EXPECT_EQ(FormatByPattern(k.value, k.pattern, c), QString::fromLatin1(k.expected))
        << k.value << " " << QString::fromUtf16(k.pattern).toStdString();
  }
}

}  // namespace
