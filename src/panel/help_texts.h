#pragma once
// The texts of the Help menu, in the interface language: the keyboard map, drawn from
// the key table (kPanelKeys) and the window's own keys; the About box's version,
// build and licence; where the manual is.

#include <QString>

#include <vector>

namespace qx::app {

// One of the window's own keys that an add-on gave it, as the map shows it: the key's
// name and what it does, both in the interface language.
struct WindowKeyLine {
  QString keys;
  QString action;
};

// An HTML table: each PC key and what it does, the instrument's keys first, then the
// window's own keys with the add-ons' after them.
QString KeyboardMapHtml(const std::vector<WindowKeyLine>& addOnKeys = {});
// Rich text for the About box.
QString AboutHtml();
// Rich text: where the manual is.
QString ManualHtml();

}  // namespace qx::app
