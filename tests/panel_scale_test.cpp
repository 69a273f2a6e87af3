// The two scale entries show the instrument's picture at exactly its own size and at
// twice that, whatever the fonts and the menu bar's height; they keep the window's corner
// (moving it back onto the screen only when 2:1 would leave it), and the window never
// gets smaller than the size at which the panel still holds.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <memory>

#include "panel/main_form.h"
#include "panel/true_scale.h"
#include "panel_test_support.h"
#include "drawing/dx_draw.h"

namespace {

constexpr QSize kOneToOne(320, 234);
constexpr QSize kTwoToOne(640, 468);

QSize PictureSize(TMainForm& form) { return form.findChild<TDXDraw*>("DXDraw")->size(); }

void Trigger(TMainForm& form, const char* action) { form.findChild<QAction*>(action)->trigger(); }

// The application's font for one test, restored afterwards.
class ApplicationFont {
 public:
  explicit ApplicationFont(int pixels) : saved_(QApplication::font()) {
    QFont font = saved_;
    if (pixels > 0) font.setPixelSize(pixels);
    QApplication::setFont(font);
  }
  ~ApplicationFont() { QApplication::setFont(saved_); }

 private:
  QFont saved_;
};

struct FontCase {
  int applicationPixels;  // 0: as it is
  int menuBarPixels;      // 0: the application's
};

class PanelScaleFonts : public ::testing::TestWithParam<FontCase> {};

TEST_P(PanelScaleFonts, PictureIsExactAtStartAndAfterEachEntry) {
  const ApplicationFont font(GetParam().applicationPixels);
  TMainForm form;
  if (GetParam().menuBarPixels > 0) {
    QFont menuFont = form.menuBar()->font();
    menuFont.setPixelSize(GetParam().menuBarPixels);
    form.menuBar()->setFont(menuFont);
    Trigger(form, "ScaleMenu_one_at_one");
  }
  EXPECT_EQ(PictureSize(form), kOneToOne) << "before the first show";
  ASSERT_TRUE(qx::test::ShowActive(&form));
  EXPECT_EQ(PictureSize(form), kOneToOne) << "at start";
  for (const auto& [entry, size] : {std::pair{"ScaleMenu_two_at_one", kTwoToOne}, {"ScaleMenu_one_at_one", kOneToOne},
                                    {"ScaleMenu_two_at_one", kTwoToOne}}) {
    Trigger(form, entry);
    EXPECT_EQ(PictureSize(form), size) << entry;
    EXPECT_TRUE(form.findChild<QAction*>(entry)->isChecked()) << entry;
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, PanelScaleFonts,
                         ::testing::Values(FontCase{0, 0}, FontCase{20, 0}, FontCase{7, 0}, FontCase{0, 30},
                                           FontCase{16, 9}));

class PanelScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TMainForm>();
    ASSERT_TRUE(qx::test::ShowActive(form.get()));
  }
  QAction* action(const char* name) { return form->findChild<QAction*>(name); }
  std::unique_ptr<TMainForm> form;
};

TEST_F(PanelScaleTest, EntriesKeepTheCornerUnless2to1WouldLeaveTheScreen) {
  const QRect area = form->screen()->availableGeometry();
  form->move(area.topLeft() + QPoint(30, 20));
  ASSERT_TRUE(qx::test::SpinUntil([&] { return form->pos() == area.topLeft() + QPoint(30, 20); }));
  const QPoint corner = form->pos();
  Trigger(*form, "ScaleMenu_one_at_one");  // the entry already marked
  EXPECT_EQ(form->pos(), corner);
  EXPECT_EQ(PictureSize(*form), kOneToOne);

  Trigger(*form, "ScaleMenu_two_at_one");
  EXPECT_EQ(PictureSize(*form), kTwoToOne);
  EXPECT_EQ(form->pos(), qx::app::MovedInside(QRect(corner, form->frameGeometry().size()), area));

  Trigger(*form, "ScaleMenu_one_at_one");
  const QPoint kept = form->pos();
  Trigger(*form, "ScaleMenu_one_at_one");
  EXPECT_EQ(form->pos(), kept);
}

TEST_F(PanelScaleTest, SizingByHandClearsTheMarksAndTheEntriesSetThemAgain) {
  auto* view = form->findChild<QMenu*>("ViewMenu");
  EXPECT_TRUE(action("ScaleMenu_one_at_one")->isChecked());
  EXPECT_EQ(view->defaultAction(), action("ScaleMenu_one_at_one"));
  form->resize(form->size() + QSize(90, 70));
  ASSERT_TRUE(qx::test::SpinUntil([&] { return !action("ScaleMenu_one_at_one")->isChecked(); }));
  EXPECT_FALSE(action("ScaleMenu_two_at_one")->isChecked());
  EXPECT_EQ(view->defaultAction(), nullptr);
  Trigger(*form, "ScaleMenu_two_at_one");
  EXPECT_TRUE(action("ScaleMenu_two_at_one")->isChecked());
  EXPECT_FALSE(action("ScaleMenu_one_at_one")->isChecked());
  EXPECT_EQ(view->defaultAction(), action("ScaleMenu_two_at_one"));
}

TEST_F(PanelScaleTest, WindowDoesNotShrinkBelowTheSizeWhereTheLabelsFit) {
  const QSize smallest = form->size();
  EXPECT_EQ(form->minimumSize(), smallest);
  form->resize(300, 150);
  EXPECT_EQ(form->size(), smallest);
  for (const char* language : {"InglishMenu", "RussainMenu"}) {
    Trigger(*form, language);
    for (QLabel* label : form->centralWidget()->findChildren<QLabel*>()) {
      const QFontMetrics metrics(label->font());
      EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << label->objectName().toStdString();
      EXPECT_LE(metrics.height(), label->height()) << label->objectName().toStdString();
    }
  }
  // A larger window may be made smaller again down to that size.
  Trigger(*form, "ScaleMenu_two_at_one");
  form->resize(smallest);
  EXPECT_EQ(form->size(), smallest);
}

TEST(PanelScaleMovedInside, MovesBackByAsLittleAsNeeded) {
  const QRect area(0, 0, 1000, 800);
  const struct {
    QRect frame;
    QPoint expected;
  } cases[] = {
      {{100, 50, 600, 400}, {100, 50}},    // inside: stays
      {{700, 50, 600, 400}, {400, 50}},    // off the right edge
      {{100, 600, 600, 400}, {100, 400}},  // off the bottom
      {{-30, -10, 600, 400}, {0, 0}},      // off the top-left
      {{300, 200, 1200, 900}, {0, 0}},     // larger than the area: its corner inside
  };
  for (const auto& c : cases) EXPECT_EQ(qx::app::MovedInside(c.frame, area), c.expected) << c.frame.x();
}

}  // namespace
