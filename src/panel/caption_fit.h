#pragma once
// A window caption for the room its title bar has: whole when it fits, else cut after a
// whole word and ended with an ellipsis. The window manager would cut it anywhere, in the
// middle of a word; a caption cut after "дефектоскоп" still reads.

#include <QFontMetrics>
#include <QString>

namespace qx::app {

// `caption` if it is no wider than `room` pixels in `metrics`; else its longest run of
// whole words (a lone dash dropped from the end) with "…" that fits; at least the first
// word.
QString CaptionCutAtAWord(const QString& caption, const QFontMetrics& metrics, int room);

// The font a window manager draws titles in, as near as the program can tell: the
// window's own family, bold, at 13 pixels, a little above what common title bars use
// (12 pixels), so a caption kept whole fits theirs. (The toolkit's title font is its
// general font, larger on most desktops: it would cut captions that fit.)
QFont TitleBarFont(const QFont& windowFont);

}  // namespace qx::app
