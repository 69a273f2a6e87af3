/*
 * Fits a caption into a pixel width by dropping whole words from its end and adding an ellipsis,
 * and supplies the font used to measure the room a title bar has.
 */
#include "panel/caption_fit.h"

#include <QStringList>

namespace qx::app {

QString CaptionCutAtAWord(const QString& caption, const QFontMetrics& metrics, int room) {
  if (metrics.horizontalAdvance(caption) <= room) return caption;
  QStringList words = caption.split(u' ', Qt::SkipEmptyParts);
  static const QString kEllipsis = QStringLiteral("\u2026");
  // Each pass drops the last word and tries the rest with the ellipsis; once one word is left the
  // loop stops and that word is returned with the ellipsis, even when it is still too wide.
  while (words.size() > 1) {
    words.removeLast();
    // "... дефектоскоп -…" would read as a broken dash: the dash goes with what followed it.
    while (words.size() > 1 && words.last().size() == 1 && !words.last().at(0).isLetterOrNumber()) words.removeLast();
    const QString cut = words.join(u' ') + kEllipsis;
    if (metrics.horizontalAdvance(cut) <= room) return cut;
  }
  return words.value(0) + kEllipsis;
}

QFont TitleBarFont(const QFont& windowFont) {
  constexpr int kTitlePixels = 13;
  QFont font = windowFont;
  font.setPixelSize(kTitlePixels);
  font.setBold(true);
  return font;
}

}  // namespace qx::app
