// The main window on a 1024 x 768 screen: at 2:1 it would be wider than the screen, with
// keys out of reach. Scale 2:1 then keeps 1:1 and the status bar says why; 1:1 still fits.

#include <gtest/gtest.h>

#include <QAction>
#include <QScreen>
#include <QStatusBar>

#include "drawing/dx_draw.h"
#include "panel/main_form.h"
#include "panel_test_support.h"
#include "ui/interface_language.h"

namespace {

TEST(SmallScreen, TwoToOneThatDoesNotFitKeepsOneToOneAndSaysWhy) {
  TMainForm form;
  ASSERT_TRUE(qx::test::ShowActive(&form));
  const QRect area = form.screen()->availableGeometry();
  ASSERT_EQ(area.size(), QSize(1024, 768)) << "the test's screen";
  const QSize oneToOne = form.size();

  for (auto language : {qx::app::InterfaceLanguage::English, qx::app::InterfaceLanguage::Russian}) {
    qx::app::SwitchInterfaceLanguage(language);
    form.findChild<QAction*>("ScaleMenu_two_at_one")->trigger();
    EXPECT_EQ(form.findChild<TDXDraw*>("DXDraw")->size(), QSize(320, 234));
    EXPECT_EQ(form.size(), oneToOne);
    EXPECT_TRUE(form.findChild<QAction*>("ScaleMenu_one_at_one")->isChecked());
    EXPECT_FALSE(form.findChild<QAction*>("ScaleMenu_two_at_one")->isChecked());
    EXPECT_EQ(form.statusBar()->currentMessage(),
              qx::app::InterfaceText("Scale %1:1 does not fit the screen (%2 x %3): kept %4:1")
                  .arg(2)
                  .arg(1024)
                  .arg(768)
                  .arg(1));
    if (language == qx::app::InterfaceLanguage::English) {
      EXPECT_EQ(form.statusBar()->currentMessage(), "Scale 2:1 does not fit the screen (1024 x 768): kept 1:1");
    }
  }
  qx::app::SwitchInterfaceLanguage(qx::app::InterfaceLanguage::English);
}

}  // namespace
