#pragma once
// For documentation screenshots only: two environment variables pick the interface
// language and the scale the main window starts with, so a script can take its shots
// without driving the menus. Unset (the normal case), the window starts in English at
// scale 1:1 as always.
//
//   QX4470_SCREENSHOT_LANG   "en" or "ru"
//   QX4470_SCREENSHOT_SCALE  "1" or "2"

class TMainForm;

namespace qx::app {

void ApplyScreenshotSettings(TMainForm& form);

}  // namespace qx::app
