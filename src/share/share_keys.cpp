/*
 * Builds what the page needs to draw and use the instrument's keys: for each key in the list's
 * order, its look, label place and browser key names as JSON. It also holds the press pace, a
 * token bucket with time passed in by the caller.
 */
#include "share/share_keys.h"

#include <QJsonObject>
#include <algorithm>

namespace qx::share {

QString BrowserKeyName(int qtKey) {
  // F1 to F12 are mapped by their offset from Key_F1, so Key_F3 gives "F3".
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
  switch (qtKey) {
    case Qt::Key_Escape: return QStringLiteral("Escape");
    case Qt::Key_Up: return QStringLiteral("ArrowUp");
    case Qt::Key_Down: return QStringLiteral("ArrowDown");
    case Qt::Key_Left: return QStringLiteral("ArrowLeft");
    case Qt::Key_Right: return QStringLiteral("ArrowRight");
    // A browser names the main Enter key and the keypad's alike.
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("Enter");
    case Qt::Key_PageUp: return QStringLiteral("PageUp");
    case Qt::Key_PageDown: return QStringLiteral("PageDown");
    default: return {};
  }
}

namespace {

QString LabelPlace(PageLabel label) {
  switch (label) {
    case PageLabel::Above: return QStringLiteral("above");
    case PageLabel::Below: return QStringLiteral("below");
    case PageLabel::None: break;
  }
  return {};
}

QJsonArray BrowserKeysOf(const InstrumentKey& key) {
  QJsonArray names;
  for (int qtKey : key.pcKeys) {
    const QString name = BrowserKeyName(qtKey);
    // Unknown PC keys and repeated names are skipped, so Return and Enter together give one
    // "Enter".
    if (!name.isEmpty() && !names.contains(name)) names.append(name);
  }
  return names;
}

}  // namespace

QJsonArray PageKeys() {
  QJsonArray keys;
  for (std::size_t i = 0; i < std::size(kInstrumentKeys); ++i) {
    const InstrumentKey& key = kInstrumentKeys[i];
    // The looks are taken by the same index as the keys; the header's static_assert holds both
    // lists to one length and order.
    const PageKeyLook& look = kPageKeyLooks[i];
    keys.append(QJsonObject{{"id", key.bit},
                            {"name", QString::fromUtf8(key.name)},
                            {"group", QString::fromUtf8(look.group)},
                            {"face", QString::fromUtf8(look.face)},
                            {"area", QString::fromUtf8(look.area)},
                            {"label", LabelPlace(look.label)},
                            {"help", look.help},
                            {"pc", BrowserKeysOf(key)}});
  }
  return keys;
}

bool KeyPace::Allow(TimePoint now) {
  if (started_) {
    // Credit comes back at one press per kInterval, capped at kBurst. Example: three quick presses
    // leave 0; 250 ms later 2.5 is earned and a press is allowed, leaving 1.5.
    const double earned = std::chrono::duration<double>(now - last_) / kInterval;
    // A `now` earlier than the last press earns nothing rather than taking credit away.
    credit_ = std::min<double>(kBurst, credit_ + std::max(0.0, earned));
  }
  started_ = true;
  last_ = now;
  if (credit_ < 1.0) return false;
  credit_ -= 1.0;
  return true;
}

}  // namespace qx::share
