#pragma once
// A tiny 5 x 7 bitmap font for the simulated instrument's screen: digits, upper-case
// letters and the few symbols its readouts need. Lower-case letters draw as upper-case;
// a character the font lacks draws as a hollow box, so a wrong text is visible.

#include <array>
#include <cstdint>

namespace qx::sim::font {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kAdvance = kGlyphWidth + 1;  // one blank column between characters
inline constexpr int kLineHeight = kGlyphHeight + 1;

// Seven rows, top first; bit 4 of a row is the leftmost pixel.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

const Glyph& glyphFor(char c);

}  // namespace qx::sim::font
