/*
 * Parses the page's one-field JSON messages into a PageMessage, and writes the server's hello,
 * state and refusal messages as compact JSON. Any message the parser does not recognise comes back
 * as Kind::Unknown.
 */
#include "share/page_messages.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

#include "share/share_keys.h"
#include "view/palette.h"
#include "view/screen_format.h"

namespace qx::share {

namespace {

// An integer as JSON carries it, within [low, high]; nothing for a fraction, a string, a
// number out of range.
std::optional<long long> WholeNumber(const QJsonValue& value, double low, double high) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // The negated range test also rejects NaN, and trunc rules out fractions, so 3.0 passes and 3.5
  // does not.
  if (!(number >= low && number <= high) || std::trunc(number) != number) return std::nullopt;
  return static_cast<long long>(number);
}

QByteArray Compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

}  // namespace

PageMessage ParsePageMessage(const QString& text) {
  PageMessage message;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return message;
  const QJsonObject object = document.object();
  // Exactly one field is accepted; an object with an extra field, even a known one, stays Unknown.
  if (object.size() != 1) return message;
  const QString field = object.begin().key();
  const QJsonValue value = object.begin().value();
  if (field == QLatin1String("token") && value.isString()) {
    message.kind = PageMessage::Kind::Token;
    message.token = value.toString();
  } else if (field == QLatin1String("ack")) {
    // The range is that of a 32-bit unsigned sequence, so the cast below cannot wrap.
    if (const auto sequence = WholeNumber(value, 0, 4294967295.0)) {
      message.kind = PageMessage::Kind::Ack;
      message.sequence = static_cast<std::uint32_t>(*sequence);
    }
  } else if (field == QLatin1String("resync") && value.isBool() && value.toBool()) {
    message.kind = PageMessage::Kind::Resync;
  } else if (field == QLatin1String("key")) {
    // Every whole number within ±1e15 is exact in a double and fits a long long. Whether such a
    // key exists is for the caller to check.
    if (const auto key = WholeNumber(value, -1e15, 1e15)) {
      message.kind = PageMessage::Kind::Key;
      message.key = *key;
    }
  }
  return message;
}

QByteArray HelloMessage(bool control, const DeskState& state) {
  QJsonArray palette;
  // Each palette colour is sent as #rrggbb.
  for (QRgb colour : view::ScreenPalette) palette.append(QColor(colour).name(QColor::HexRgb));
  return Compact({{"type", "hello"},
                  {"control", control},
                  {"keys", control ? PageKeys() : QJsonArray()},
                  {"language", state.language},
                  {"texts", state.texts},
                  {"palette", palette},
                  {"width", screen::kWidth},
                  {"height", screen::kHeight}});
}

QByteArray StateMessage(const DeskState& state, bool withTexts) {
  // fps is rounded to one decimal, so 23.46 becomes 234.6, rounds to 235 and is sent as 23.5. An
  // empty replay is sent as null.
  QJsonObject message{{"type", "state"},
                      {"connected", state.connected},
                      {"stale", state.stale},
                      {"staleSince", state.staleSince},
                      {"replay", state.replay.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(state.replay)},
                      {"held", state.held},
                      {"fps", std::round(state.fps * 10) / 10},
                      {"language", state.language}};
  if (withTexts) message.insert(QStringLiteral("texts"), state.texts);
  return Compact(message);
}

QByteArray RefusedMessage(const char* reason) {
  return Compact({{"type", "refused"}, {"reason", QLatin1String(reason)}});
}

}  // namespace qx::share
