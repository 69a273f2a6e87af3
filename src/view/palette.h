#pragma once
// The instrument's 16 screen colours, indexed by a pixel's 4-bit colour index. Both
// nibbles of a screen byte use the same table.

#include <QRgb>

#include <array>

#include "view/screen_format.h"

namespace qx::view {

inline constexpr std::array<QRgb, screen::kColourCount> ScreenPalette = {
    0xff000000u,  // 0 black
    0xff800000u,  // 1 maroon
    0xff008000u,  // 2 green
    0xff808000u,  // 3 olive
    0xff000080u,  // 4 navy
    0xff800080u,  // 5 purple
    0xff008080u,  // 6 teal
    0xff808080u,  // 7 gray
    0xffc0c0c0u,  // 8 silver
    0xffff0000u,  // 9 red
    0xff00ff00u,  // 10 lime
    0xffffff00u,  // 11 yellow
    0xff0000ffu,  // 12 blue
    0xffff00ffu,  // 13 fuchsia
    0xff00ffffu,  // 14 aqua
    0xffffffffu,  // 15 white
};

}  // namespace qx::view
