/*
 * Builds the panel's font at a given pixel height, trying Tahoma, then DejaVu Sans, then any
 * sans-serif.
 */
#include "panel/panel_style.h"

#include <QStringList>

namespace qx::app {

QFont PanelFont(int pixelHeight, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

}  // namespace qx::app
