#pragma once
// Fonts and colours of the front panel. The panel was laid out for an 11-pixel humanist
// sans; where that family is missing, fontconfig's closest free sans stands in at the
// same pixel heights, so the texts fill the keys as they were meant to.

#include <QColor>
#include <QFont>

namespace qx::app {

QFont PanelFont(int pixelHeight, bool bold = false);

inline constexpr int kTextPixels = 11;         // window and labels
inline constexpr int kHelpKeyPixels = 17;      // the "?" key
inline constexpr int kFunctionKeyPixels = 15;  // F1 to F4

inline const QColor kHelpKeyColour(255, 128, 64);
// The tool bar's colour: the light grey of an active window's border.
inline const QColor kToolBarColour(180, 180, 180);

}  // namespace qx::app
