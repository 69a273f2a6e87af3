#include "monitor/throughput_format.h"

#include <charconv>
#include <cmath>
#include <string>

#include "view/screen_format.h"

namespace qx::monitor {

namespace {

// A non-negative value as decimal digit strings, already rounded to its fraction places.
struct Digits {
  std::string integer;   // no leading zeros; empty for a zero integer part
  std::string fraction;  // exactly the requested number of digits
};

// Adds one to a string of decimal digits, growing it when the carry runs off the front.
void IncrementDecimal(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

// Rounds on the shortest decimal form of the double, which is the value a reader means,
// so that a half stays a half whatever the binary neighbour is.
Digits ToDigits(double magnitude, int fractionPlaces) {
  char text[64];
  const auto result = std::to_chars(std::begin(text), std::end(text), magnitude,
                                    std::chars_format::scientific);
  const std::string scientific(text, result.ptr);  // "d.ddde+XX"
  const std::size_t e = scientific.find('e');
  std::string mantissa;
  for (std::size_t i = 0; i < e; ++i) {
    if (scientific[i] != '.') mantissa += scientific[i];
  }
  int pointAt = std::stoi(scientific.substr(e + 1)) + 1;  // digits before the point
  if (pointAt < 0) {
    mantissa.insert(0, static_cast<std::size_t>(-pointAt), '0');
    pointAt = 0;
  }
  const std::size_t keep = static_cast<std::size_t>(pointAt + fractionPlaces);
  if (mantissa.size() < keep) mantissa.append(keep - mantissa.size(), '0');
  const bool roundUp = mantissa.size() > keep && mantissa[keep] >= '5';
  mantissa.resize(keep);
  if (roundUp) IncrementDecimal(mantissa);

  Digits digits;
  const std::size_t integerLength = mantissa.size() - static_cast<std::size_t>(fractionPlaces);
  digits.integer = mantissa.substr(0, integerLength);
  digits.fraction = mantissa.substr(integerLength);
  const std::size_t firstNonZero = digits.integer.find_first_not_of('0');
  digits.integer.erase(0, firstNonZero == std::string::npos ? digits.integer.size() : firstNonZero);
  return digits;
}

struct PatternPlaces {
  int integer = 0;
  int fraction = 0;
};

PatternPlaces CountPlaces(QStringView pattern) {
  PatternPlaces places;
  bool afterPoint = false;
  for (QChar c : pattern) {
    if (c == u'.' && !afterPoint) {
      afterPoint = true;
    } else if (c == u'0') {
      ++(afterPoint ? places.fraction : places.integer);
    }
  }
  return places;
}

}  // namespace

QString FormatByPattern(double value, QStringView pattern, const QLocale& locale) {
  if (!std::isfinite(value)) value = 0.0;
  const PatternPlaces places = CountPlaces(pattern);
  const Digits digits = ToDigits(std::fabs(value), places.fraction);

  std::string integer = digits.integer;
  if (integer.size() < static_cast<std::size_t>(places.integer)) {
    integer.insert(0, static_cast<std::size_t>(places.integer) - integer.size(), '0');
  }
  const bool isZero = integer.find_first_not_of('0') == std::string::npos &&
                      digits.fraction.find_first_not_of('0') == std::string::npos;
  const QString sign = (value < 0 && !isZero) ? QStringLiteral("-") : QString();
  // Digits that have no place of their own print together in front of the first place.
  const std::size_t overflow = integer.size() - static_cast<std::size_t>(places.integer);

  QString out;
  std::size_t nextInteger = 0;
  std::size_t nextFraction = 0;
  bool afterPoint = false;
  for (QChar c : pattern) {
    if (c == u'.' && !afterPoint) {
      afterPoint = true;
      if (places.integer == 0) out += sign + QString::fromStdString(integer);
      out += locale.decimalPoint();
    } else if (c == u'0' && !afterPoint) {
      if (nextInteger == 0) {
        out += sign + QString::fromLatin1(integer.data(), static_cast<qsizetype>(overflow));
        nextInteger = overflow;
      }
      out += QLatin1Char(integer[nextInteger++]);
    } else if (c == u'0') {
      out += QLatin1Char(digits.fraction[nextFraction++]);
    } else {
      out += c;
    }
  }
  return out;
}

QString FormatDataRate(std::int32_t bytesPerSecond, const QLocale& locale) {
  return FormatByPattern(bytesPerSecond, kDataRatePattern, locale);
}

double FramesFromBytes(std::int32_t bytes) {
  // Every screen comes whole in one transfer, index bytes and all: the screens of a
  // second are its bytes over one transfer's. (Counting the pixels' bytes alone would
  // read a steady 25 screens a second as 26.7.) One division, so a rate that is a decimal
  // half reads back as that half and rounds up.
  return bytes / static_cast<double>(screen::kTransferBytes);
}

QString FormatFrameRate(std::int32_t bytesPerSecond, const QLocale& locale) {
  return FormatScreenRate(FramesFromBytes(bytesPerSecond), locale);
}

QString FormatScreenRate(double screensPerSecond, const QLocale& locale) {
  return FormatByPattern(screensPerSecond, kFrameRatePattern, locale);
}

}  // namespace qx::monitor
