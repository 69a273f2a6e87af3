/*
 * Reads the two screenshot variables and calls the same menu handlers a user's menu clicks would;
 * values are compared exactly, so any other value or an unset variable changes nothing.
 */
#include "panel/screenshot_settings.h"

#include "panel/main_form.h"

namespace qx::app {

void ApplyScreenshotSettings(TMainForm& form) {
  const QString language = qEnvironmentVariable("QX4470_SCREENSHOT_LANG");
  if (language == QLatin1String("ru")) form.RussainMenuClick();
  if (language == QLatin1String("en")) form.InglishMenuClick();
  const QString scale = qEnvironmentVariable("QX4470_SCREENSHOT_SCALE");
  if (scale == QLatin1String("2")) form.ScaleMenu_two_at_oneClick();
  if (scale == QLatin1String("1")) form.ScaleMenu_one_at_oneClick();
}

}  // namespace qx::app
