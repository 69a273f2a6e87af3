#pragma once
// The look of the instrument's screen: what it shows (ScreenContent) and how that is
// painted into a picture. The instrument model fills the content from its state; the
// screen generator paints a typical content.
//
// Layout (pixels): a title bar on top (mode title, gain, the PC link and key lock marks),
// the A-scan with its grid, gates and live trace on the left, the parameter menu on the
// right, readouts below the A-scan, and along the bottom the page line with the screen
// keys' arrows and the four soft-key labels F1 to F4.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/picture_painter.h"
#include "sim/screen_generator.h"

namespace qx::sim {

struct MenuItem {
  std::string name;
  std::string value;
};

// A text that the PC placed on the screen (number packets carry a position).
struct ScreenNote {
  int x = 0, y = 0;
  std::string text;
};

struct ScreenContent {
  std::string modeTitle = "FLAW DETECTION";
  std::vector<MenuItem> menu;
  int cursor = 0;          // the highlighted menu item
  bool itemOpen = false;   // the item under the cursor is open for editing
  std::string pageTitle = "A-SCAN";
  std::array<std::string, 4> softKeys;
  bool pcLink = false;     // a PC has connected
  bool keysLocked = false; // the instrument's own keys are locked
  std::string message;     // a message line from the PC, empty for none
  std::vector<ScreenNote> notes;
  std::uint32_t frame = 0; // moves the live trace
  double gainDb = 42.0;    // scales the echoes
};

// The content of a freshly started instrument on its first page.
ScreenContent typicalContent(std::uint32_t frame);

void paintInstrumentScreen(const ScreenContent& content, IndexPicture& picture);

// The picture shown while the instrument starts; `progress` 0..1 fills its bar.
void paintBootScreen(double progress, IndexPicture& picture);

// Where the parts of the screen lie, for tests that look at one part.
namespace layout {
inline constexpr Rect kTitleBar{0, 0, screen::kWidth, 11};
inline constexpr Rect kAScan{4, 16, 250, 160};      // 10 x 8 divisions of 25 x 20
inline constexpr Rect kMenu{259, 14, 60, 182};
inline constexpr int kMenuItemHeight = 26;
inline constexpr Rect kReadouts{0, 188, 256, 9};
inline constexpr Rect kPageLine{0, 200, screen::kWidth, 10};
inline constexpr Rect kSoftKeys{0, 212, screen::kWidth, 22};
inline constexpr Rect kPcMark{246, 1, 16, 9};
inline constexpr Rect kLockMark{264, 1, 9, 9};
}  // namespace layout

}  // namespace qx::sim
