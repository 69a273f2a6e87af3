#pragma once
// The instrument's keys as a control link presses them. The keys themselves, their bits
// and PC keys are the one list (link/instrument_keys.h): the page gets it in its hello and
// sends a key's bit; anything else a page sends as a key is refused. This adds how the
// page draws each key, by its name, and the pace: a person presses a key a few times a
// second at most; a page that sends faster is held to that pace.

#include <QJsonArray>
#include <QString>
#include <chrono>
#include <iterator>
#include <string_view>

#include "link/instrument_keys.h"

namespace qx::share {

// Where the page shows a key's name: above the key, below it, or not at all.
enum class PageLabel { None, Above, Below };

struct PageKeyLook {
  const char* name;   // the key's name in kInstrumentKeys, also its label's text
  const char* group;  // the panel of keys it sits in: "mode", "navigation" or "bottom"
  const char* face;   // the character on the key (UTF-8)
  const char* area;   // its cell in the navigation grid (page.css); "" for none
  PageLabel label;
  bool help;         // drawn as the help key
};

// As the desk's panel lays them out: the mode keys down the left, the navigation keys on
// the right, the screen keys along the bottom.
inline constexpr PageKeyLook kPageKeyLooks[] = {
    {"Calibration", "mode", "\u2692", "", PageLabel::Above, false},
    {"Test", "mode", "\u224B", "", PageLabel::Above, false},
    {"Memory", "mode", "\u25A3", "", PageLabel::Above, false},
    {"Help", "mode", "?", "", PageLabel::Above, true},
    {"Escape", "navigation", "\u21B0", "escape", PageLabel::Above, false},
    {"Up", "navigation", "\u25B2", "up", PageLabel::None, false},
    {"Left", "navigation", "\u25C0", "left", PageLabel::None, false},
    {"Right", "navigation", "\u25B6", "right", PageLabel::None, false},
    {"Down", "navigation", "\u25BC", "down", PageLabel::None, false},
    {"Enter", "navigation", "\u21B5", "enter", PageLabel::Below, false},
    {"Left screen", "bottom", "\u25C1", "", PageLabel::None, false},
    {"F1", "bottom", "F1", "", PageLabel::None, false},
    {"F2", "bottom", "F2", "", PageLabel::None, false},
    {"F3", "bottom", "F3", "", PageLabel::None, false},
    {"F4", "bottom", "F4", "", PageLabel::None, false},
    {"Right screen", "bottom", "\u25B7", "", PageLabel::None, false},
};

namespace detail {
// Every look draws a key of the list, in the list's order: so every key is drawn.
constexpr bool DrawsEveryKeyInOrder() {
  if (std::size(kPageKeyLooks) != std::size(kInstrumentKeys)) return false;
  for (std::size_t i = 0; i < std::size(kPageKeyLooks); ++i)
    if (std::string_view(kPageKeyLooks[i].name) != kInstrumentKeys[i].name) return false;
  return true;
}
}  // namespace detail
static_assert(detail::DrawsEveryKeyInOrder(), "the page draws each key of the list, in its order");

// What a browser calls a PC key (KeyboardEvent.key) given as a Qt::Key; empty for a key
// the page does not know.
QString BrowserKeyName(int qtKey);

// The keys as the hello gives them to the page: for each, in the list's order,
// {"id": its bit, "name", "group", "face", "area", "label": "above"|"below"|"",
// "help": BOOL, "pc": [KeyboardEvent.key values]}.
QJsonArray PageKeys();

// A person's pace: a burst of a few presses, then about ten a second. Time is passed in.
class KeyPace {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr int kBurst = 3;
  static constexpr std::chrono::milliseconds kInterval{100};

  // True when a press at `now` keeps to the pace (and counts it).
  bool Allow(TimePoint now);

 private:
  double credit_ = kBurst;
  TimePoint last_{};
  bool started_ = false;
};

}  // namespace qx::share
