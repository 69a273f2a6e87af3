#pragma once
// The text messages between the page and the server, as JSON. The page may say only four
// things, each an object with exactly one field: its token (first), that it drew a picture,
// that it needs a whole picture, or (on a control link) a key. Anything else is refused.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace qx::share {

struct PageMessage {
  enum class Kind { Token, Ack, Resync, Key, Unknown };
  Kind kind = Kind::Unknown;
  QString token;
  std::uint32_t sequence = 0;  // Ack
  long long key = 0;           // Key: the number as sent, checked by the caller
};

PageMessage ParsePageMessage(const QString& text);

// What the page is told of the desk besides the picture.
struct DeskState {
  bool connected = false;   // a unit streams screens
  bool stale = false;       // the desk shows "No live picture since ..."
  QString staleSince;       // HH:MM:SS, empty when no screen was ever seen
  QString replay;           // "FILE, hh:mm:ss" in a replay, empty otherwise
  bool held = false;        // the desk's own picture holds still ("Dinamic View" unticked)
  double fps = 0;
  QString language = QStringLiteral("en");  // "en" or "ru", the desk's interface language
  QJsonObject texts;  // the page's texts (page_texts.h) in that language, by their English

  bool operator==(const DeskState&) const = default;
};

// The texts go with the hello, and with a state only when they changed (`withTexts`). The
// hello of a control link gives the page the keys to draw and press (PageKeys); a view
// link's has none.
QByteArray HelloMessage(bool control, const DeskState& state);
QByteArray StateMessage(const DeskState& state, bool withTexts);
// reason: "token" (wrong or missing), "full" (too many viewers), "message" (a message the
// server does not take).
QByteArray RefusedMessage(const char* reason);

}  // namespace qx::share
