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
  // Frames are the screens received in the second: the bytes over one screen's transfer
  // (39936 bytes), so a steady stream of 25 screens reads 25.0.
  const Case cases[] = {
      {0, "0 000 000 byte/s", "  00.0 cadr/s"},
      {39936, "0 039 936 byte/s", "  01.0 cadr/s"},       // one screen
      {25 * 39936, "0 998 400 byte/s", "  25.0 cadr/s"},   // the instrument's own pace
      {30 * 39936, "1 198 080 byte/s", "  30.0 cadr/s"},   // thirty screens
      {12345678, "12 345 678 byte/s", "  309.1 cadr/s"},  // more digits than places
      {INT_MAX, "2147 483 647 byte/s", "  53773.1 cadr/s"},
      // Exact halves round away from zero (0.25, 0.75 screens)...
      {9984, "0 009 984 byte/s", "  00.3 cadr/s"},
      {29952, "0 029 952 byte/s", "  00.8 cadr/s"},
      // ...and just below a half rounds down (0.2499...).
      {9983, "0 009 983 byte/s", "  00.2 cadr/s"},
      // Rounding carries into the integer digits: 9.96 and 99.956.
      {397763, "0 397 763 byte/s", "  10.0 cadr/s"},
      {3991843, "3 991 843 byte/s", "  100.0 cadr/s"},
      // A negative count never comes from the thread; it still prints plainly.
      {-39936, "-0 039 936 byte/s", "  -01.0 cadr/s"},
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
  EXPECT_EQ(FormatFrameRate(30 * 39936, german), QStringLiteral("  30,0 cadr/s"));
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
