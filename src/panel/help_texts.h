#pragma once
// The texts of the Help menu, in the interface language: the keyboard map, drawn from
// the key table (kPanelKeys) and the window's own keys; the About box's version,
// build and licence; where the manual is.

#include <QString>

namespace qx::app {

// An HTML table: each PC key and what it does, the instrument's keys first.
QString KeyboardMapHtml();
// Rich text for the About box.
QString AboutHtml();
// Rich text: where the manual is.
QString ManualHtml();

}  // namespace qx::app
