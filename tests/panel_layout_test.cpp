// The front panel's layout: controls and their names, the two languages, the grids'
// proportions at any window size, the fixed tool bar and status bar, menus and fonts.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include "panel/main_form.h"
#include "panel/percent_grid_layout.h"
#include "panel_test_support.h"
#include "drawing/dx_draw.h"
#include "ui/interface_language.h"

namespace {

using qx::app::GridTrack;
using qx::app::SplitTracks;

// ---- the splitting of a length into tracks -------------------------------------------------

struct SplitCase {
  // Label streamed after a failed comparison, so the failing case can be told apart from the other
  // instantiated values.
  const char* what;
  // Tracks in left-to-right order, fixed pixel tracks and percent shares mixed.
  std::vector<GridTrack> tracks;
  int length;
  // Expected boundaries: one more than the tracks, starting at 0, each track spanning from its
  // edge to the next.
  std::vector<int> edges;
};

// The body is empty: each instantiated SplitCase becomes its own test through GetParam().
class SplitTracksTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTracksTest, EdgesFollowTheShares) {
  // Compares the whole edge vector at once, so one wrong boundary fails the case and gtest prints
  // both vectors.
  EXPECT_EQ(SplitTracks(GetParam().tracks, GetParam().length), GetParam().edges) << GetParam().what;
}

// Worked numbers: 15% of 1000 is 150, and 15+63=78% gives 780. Thirds of 100 are cumulated before
// rounding, 33.33 to 33 and 66.67 to 67, so the last edge stays 100. With 6-pixel borders,
// 332-12=320 goes to the share, giving 6, 326, 332. Squeezed to 8, the borders keep 6 each and the
// share gets 0, so the edges reach 12, past the length.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTracksTest,
    ::testing::Values(
        SplitCase{"percent shares", {GridTrack::Percent(15), GridTrack::Percent(63), GridTrack::Percent(22)}, 1000,
                  {0, 150, 780, 1000}},
        // Rounding each track on its own would lose pixels: three thirds of 100 end at 100.
        SplitCase{"no rounding drift", {GridTrack::Percent(1), GridTrack::Percent(1), GridTrack::Percent(1)}, 100,
                  {0, 33, 67, 100}},
        // Shares that add up to a little less than 100 still fill the whole length.
        SplitCase{"shares normalised", {GridTrack::Percent(49.995), GridTrack::Percent(49.995)}, 200, {0, 100, 200}},
        SplitCase{"fixed borders first", {GridTrack::Pixels(6), GridTrack::Percent(100), GridTrack::Pixels(6)}, 332,
                  {0, 6, 326, 332}},
        // Too small for the fixed tracks: nothing left for the shares, nothing negative.
        SplitCase{"squeezed", {GridTrack::Pixels(6), GridTrack::Percent(100), GridTrack::Pixels(6)}, 8,
                  {0, 6, 6, 12}}));

// ---- the window -------------------------------------------------------------------------

class PanelLayoutTest : public ::testing::Test {
 protected:
  // Each test gets a fresh window. A fatal failure here makes gtest skip the test body, so no test
  // measures a window that ShowActive reported false for.
  void SetUp() override {
    form = std::make_unique<TMainForm>();
    ASSERT_TRUE(qx::test::ShowActive(form.get()));
  }
  template <class T>
  T* find(const char* name) {
    // findChild searches all descendants by default, so a name matches at any depth, but only if
    // the object also has type T.
    T* child = form->findChild<T*>(QString::fromLatin1(name));
    // The failure is non-fatal and names the object; the caller still gets nullptr back.
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  // Returns the visible text of a named object, whatever its kind, for comparison with the
  // language tables.
  QString textOf(const char* name) {
    // The window title is handled apart because the title bar may shorten it; the full Caption()
    // is returned instead.
    if (QString::fromLatin1(name) == QLatin1String("MainForm")) {
      // Shown whole, or cut after a whole word where the title bar has no room for it.
      const QString title = form->windowTitle();
      const QString caption = form->Caption();
      // A trailing ellipsis is dropped before the prefix check. For example, a title "QX4470
      // Ultrasonic…" keeps "QX4470 Ultrasonic", and the caption must continue with a space right
      // after it, so the cut falls between whole words.
      const QString kept = title.endsWith(u'\u2026') ? title.chopped(1) : title;
      EXPECT_TRUE(title == caption || (caption.startsWith(kept) && caption.at(kept.size()) == u' '))
          << title.toStdString();
      return caption;
    }
    // Menus and actions are QObjects but not necessarily widgets, so the lookup is by QObject and
    // the type is tried afterwards.
    QObject* object = form->findChild<QObject*>(QString::fromLatin1(name));
    if (auto* menu = qobject_cast<QMenu*>(object)) return menu->title();
    if (auto* action = qobject_cast<QAction*>(object)) return action->text();
    if (auto* label = qobject_cast<QLabel*>(object)) return label->text();
    // QAbstractButton covers QPushButton, QToolButton and QCheckBox alike.
    if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->text();
    // An unknown name or an object with no text reaches here and yields an empty string along with
    // the failure.
    ADD_FAILURE() << "no text control " << name;
    return {};
  }
  // Owned by the fixture, so each test's window is destroyed when the fixture is.
  std::unique_ptr<TMainForm> form;
};

// Each control must exist with both its exact name and its Qt type; a name found with another type
// still fails.
TEST_F(PanelLayoutTest, EveryControlIsThereByItsName) {
  for (const char* name : {"Programms_BitBtn", "Calibration_BitBtn", "Test_BitBtn", "Memory_BitBtn", "Escape_BitBtn",
                           "Up_BitBtn", "Left_BitBtn", "Right_BitBtn", "Down_BitBtn", "Enter_BitBtn",
                           "LeftScr_BitBtn", "F1_BitBtn", "F2_BitBtn", "F3_BitBtn", "F4_BitBtn", "RightSCR_BitBtn",
                           "USB_Events_BitBtn"})
    find<QPushButton>(name);
  for (const char* name : {"Calibration_Label", "Test_Label", "Memory_Label", "Help_Label", "Escape_Label",
                           "Enter_Label"})
    find<QLabel>(name);
  for (const char* name : {"ReStartSpeedButton", "UnLocButtomsSpeedButton", "ScreenClearSpeedButton"})
    find<QToolButton>(name);
  for (const char* name : {"MainGridPanel", "GridPanel1", "GridPanel2", "BottomGridPanel", "VideoGridPanel", "Panel1"})
    find<QWidget>(name);
  for (const char* name : {"SaveMenu", "N1", "ExitMenu", "ScaleMenu_one_at_one", "ScaleMenu_two_at_one",
                           "InglishMenu", "RussainMenu", "CopyToClipBoard"})
    find<QAction>(name);
  for (const char* name : {"FileMenu", "ViewMenu", "InterfaceMenu", "CopyPopupMenu"}) find<QMenu>(name);
  find<QCheckBox>("DrawCheckBox");
  find<TDXDraw>("DXDraw");
  find<QStatusBar>("FooterStatusBar");
  // The picture must be a direct child of the video grid, not merely somewhere inside it.
  EXPECT_EQ(form->findChild<TDXDraw*>("DXDraw")->parentWidget(), form->findChild<QWidget*>("VideoGridPanel"));
}

struct SwitchedText {
  const char* name;
  const char* english;
  const char* russian;
};

// The sixteen texts that follow the interface language.
const SwitchedText kSwitchedTexts[] = {
    {"MainForm", "QX4470 Ultrasonic Flow Detector - USB Virtual Device",
     "QX4470 ультразвуковой дефектоскоп - виртуальный прибор USB"},
    {"FileMenu", "File", "Файл"},
    {"SaveMenu", "Save", "Сохранить"},
    {"ExitMenu", "Exit", "Выход"},
    {"ViewMenu", "View", "Вид"},
    {"InterfaceMenu", "Interface", "Интерфейс"},
    {"ScaleMenu_one_at_one", "Scale 1:1", "Масштаб 1:1"},
    {"ScaleMenu_two_at_one", "Scale 2:1", "Масштаб 2:1"},
    {"USB_Events_BitBtn", "USB Events", "События USB"},
    {"DrawCheckBox", "Dinamic View", "Вывод картинки"},
    {"Calibration_Label", "Calibration", "Настройка"},
    {"Test_Label", "Test", "УЗ контроль"},
    {"Memory_Label", "Memory", "Данные"},
    {"Help_Label", "Help", "Помощь"},
    {"Escape_Label", "Escape", "Отмена"},
    {"Enter_Label", "Enter", "Ввод"},
};

// Texts that stay the same in both languages.
const std::pair<const char*, const char*> kFixedTexts[] = {
    {"InglishMenu", "Inglish"}, {"RussainMenu", "Russain"}, {"F1_BitBtn", "F1"},  {"F2_BitBtn", "F2"},
    {"F3_BitBtn", "F3"},        {"F4_BitBtn", "F4"},        {"Memory_BitBtn", "?"}, {"CopyToClipBoard", "Копировать"},
};

// Every text is checked in both directions, and the Russian item is triggered a second time to
// show that re-choosing the active language changes nothing. Tool tips and status panels are
// expected in English in both languages.
TEST_F(PanelLayoutTest, LanguageSwitchChangesTheSixteenTextsAndNothingElse) {
  auto expectTexts = [&](bool russian) {
    for (const SwitchedText& t : kSwitchedTexts)
      EXPECT_EQ(textOf(t.name), QString::fromUtf8(russian ? t.russian : t.english)) << t.name;
    for (const auto& [name, text] : kFixedTexts) EXPECT_EQ(textOf(name), QString::fromUtf8(text)) << name;
    EXPECT_EQ(form->findChild<QToolButton*>("ReStartSpeedButton")->toolTip(), "Restart");
    EXPECT_EQ(form->findChild<QToolButton*>("UnLocButtomsSpeedButton")->toolTip(), "Lock device buttoms");
    EXPECT_EQ(form->findChild<QToolButton*>("ScreenClearSpeedButton")->toolTip(), "Clear screen");
    EXPECT_EQ(form->StatusText(0), "QXC2207 not connected");
    EXPECT_EQ(form->StatusText(1), "Data flow");
    EXPECT_EQ(form->StatusText(2), "Packet 512 bytes");
    // The two language items behave as a pair: exactly one is checked, and it is always the active
    // language.
    EXPECT_EQ(form->findChild<QAction*>("InglishMenu")->isChecked(), !russian);
    EXPECT_EQ(form->findChild<QAction*>("RussainMenu")->isChecked(), russian);
  };
  expectTexts(false);
  form->findChild<QAction*>("RussainMenu")->trigger();
  expectTexts(true);
  form->findChild<QAction*>("RussainMenu")->trigger();  // the active language again
  expectTexts(true);
  form->findChild<QAction*>("InglishMenu")->trigger();
  expectTexts(false);
}

// Texts the program shows beyond the sixteen follow the language too, in any window.
TEST_F(PanelLayoutTest, AddedTextsFollowTheLanguageInEveryWindow) {
  // Each menu text that the program adds, with both translations.
  struct Added {
    const char* name;
    const char* english;
    const char* russian;
  };
  const Added menus[] = {{"SnapshotMenu", "Snapshot", "Снимок"},
                         {"SnapshotFolderMenu", "Snapshot folder...", "Папка снимков..."}};
  // Another window's text, switched the way every window switches its own.
  QWidget other;
  // Starts in English, so the first switch to Russian must change it.
  other.setWindowTitle("Snapshot");
  class Retranslates : public QObject {
   public:
    // Renames the watched widget on every language change. It returns false, so the event still
    // reaches the widget itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::LanguageChange)
        static_cast<QWidget*>(watched)->setWindowTitle(qx::app::InterfaceText("Snapshot"));
      return false;
    }
  } retranslates;
  other.installEventFilter(&retranslates);
  auto* f1 = find<QPushButton>("F1_BitBtn");
  auto* enter = find<QPushButton>("Enter_BitBtn");

  // The list alternates starting with Russian, so every pass is a real change of language and no
  // state is left from the pass before.
  for (bool russian : {true, false, true, false}) {
    form->findChild<QAction*>(russian ? "RussainMenu" : "InglishMenu")->trigger();
    for (const Added& a : menus) EXPECT_EQ(textOf(a.name), QString::fromUtf8(russian ? a.russian : a.english));
    const QString keyboard = QString::fromUtf8(russian ? "Клавиатура: " : "Keyboard: ");
    // F1's tool tip is compared exactly. Enter's is only checked for its prefix and the joining
    // word, because it names more than one key.
    EXPECT_EQ(f1->toolTip(), keyboard + "F1");
    EXPECT_TRUE(enter->toolTip().startsWith(keyboard)) << enter->toolTip().toStdString();
    EXPECT_TRUE(enter->toolTip().contains(QString::fromUtf8(russian ? " или " : " or ")));
    // Spins rather than checking at once, so the result does not depend on when the LanguageChange
    // event reaches the other window. The expected title is the menu's own text, so both must
    // agree.
    ASSERT_TRUE(qx::test::SpinUntil([&] { return other.windowTitle() == textOf(menus[0].name); }));
    // Qt's own texts are not ours to switch.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Snapshot"), "Snapshot");
  }
}

// The popup must hold exactly one action, and that action is both its first and its default.
TEST_F(PanelLayoutTest, PictureMenuOffersOnlyTheDefaultCopyItem) {
  auto* menu = find<QMenu>("CopyPopupMenu");
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->defaultAction(), menu->actions().first());
  EXPECT_EQ(menu->actions().first()->objectName(), "CopyToClipBoard");
}

TEST_F(PanelLayoutTest, MenusStartWithTheirMarks) {
  EXPECT_TRUE(find<QAction>("ScaleMenu_one_at_one")->isChecked());
  EXPECT_FALSE(find<QAction>("ScaleMenu_two_at_one")->isChecked());
  EXPECT_EQ(find<QMenu>("ViewMenu")->defaultAction(), find<QAction>("ScaleMenu_one_at_one"));
  EXPECT_TRUE(find<QAction>("InglishMenu")->isChecked());
  EXPECT_FALSE(find<QAction>("RussainMenu")->isChecked());
  // The item between Save and Exit is a separator and is disabled.
  EXPECT_TRUE(find<QAction>("N1")->isSeparator());
  EXPECT_FALSE(find<QAction>("N1")->isEnabled());
  EXPECT_FALSE(find<QAction>("SaveMenu")->icon().isNull());
  const QList<QAction*> file = find<QMenu>("FileMenu")->actions();
  EXPECT_EQ(file.first(), find<QAction>("SaveMenu"));
  EXPECT_EQ(file.last(), find<QAction>("ExitMenu"));
}

// The close button is kept while minimise and maximise are both absent.
TEST_F(PanelLayoutTest, WindowStaysOnTopWithoutMinimiseOrMaximise) {
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST_F(PanelLayoutTest, FontsAndColours) {
  const QFont label = find<QLabel>("Help_Label")->font();
  EXPECT_EQ(label.pixelSize(), 11);
  EXPECT_TRUE(label.bold());
  // The button named Memory_BitBtn shows "?" (see kFixedTexts) in a larger, orange font.
  auto* help = find<QPushButton>("Memory_BitBtn");
  EXPECT_EQ(help->font().pixelSize(), 17);
  EXPECT_TRUE(help->font().bold());
  EXPECT_EQ(help->palette().color(QPalette::ButtonText), QColor(255, 128, 64));
  auto* f3 = find<QPushButton>("F3_BitBtn");
  EXPECT_EQ(f3->font().pixelSize(), 15);
  EXPECT_TRUE(f3->font().bold());
  // F3's text takes the palette's highlight colour, whatever that colour is.
  EXPECT_EQ(f3->palette().color(QPalette::ButtonText), f3->palette().color(QPalette::Highlight));
  EXPECT_EQ(form->font().pixelSize(), 11);
}

TEST_F(PanelLayoutTest, StatusBarPanelsHaveFixedWidths) {
  auto* bar = find<QStatusBar>("FooterStatusBar");
  EXPECT_EQ(bar->height(), 24);
  // Pixel widths of panels 0, 1 and 2, in that order.
  const int widths[] = {200, 180, 120};
  for (int panel = 0; panel < 3; ++panel) {
    // Panels are found as labels named FooterStatusBarPanel0 to FooterStatusBarPanel2.
    auto* label = bar->findChild<QLabel*>(QStringLiteral("FooterStatusBarPanel%1").arg(panel));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->width(), widths[panel]);
  }
  form->SetStatusText(1, "12.5 kB/s");
  // Index 7 is beyond the three panels. The call must be ignored, and reading it back gives a null
  // QString.
  form->SetStatusText(7, "ignored");
  EXPECT_EQ(form->StatusText(1), "12.5 kB/s");
  EXPECT_EQ(form->StatusText(7), QString());
}

// Where a widget must sit within its grid, in percent of the grid.
struct Placement {
  // Percentages of the immediate parent widget, not of the window.
  const char* name;
  double left, top, width, height;
};

// The first four rows split the main grid: columns 15+63+22=100 and rows 84.63+15.37=100. The
// others are placed within their own side or bottom grid.
const Placement kPlacements[] = {
    {"GridPanel1", 0, 0, 15.00, 84.63},
    {"VideoGridPanel", 15.00, 0, 63.00, 84.63},
    {"GridPanel2", 78.00, 0, 22.00, 84.63},
    {"BottomGridPanel", 0, 84.63, 100, 15.37},
    {"Calibration_Label", 0, 4.95, 100, 5.40},
    {"Programms_BitBtn", 13.38, 10.35, 73.43, 14.99},
    {"Memory_BitBtn", 13.38, 79.72, 73.43, 15.00},
    {"Escape_BitBtn", 4.00, 11.87, 69.94, 13.64},
    {"Up_BitBtn", 25.98, 27.51, 48.04, 13.64},
    {"Left_BitBtn", 4.00, 43.15, 43.96, 13.65},
    {"Right_BitBtn", 52.04, 43.15, 43.96, 13.65},
    {"Enter_BitBtn", 25.98, 74.46, 70.02, 13.66},
    {"LeftScr_BitBtn", 12.10, 11.26, 8.22, 67.65},
    {"F2_BitBtn", 34.82, 11.26, 11.24, 67.65},
    {"RightSCR_BitBtn", 72.64, 11.26, 8.21, 67.65},
};

TEST_F(PanelLayoutTest, GridsKeepTheirProportionsWhenTheWindowIsResized) {
  // Sizes both wider and taller than the default proportions, so every percent track has to
  // stretch on each axis.
  for (QSize size : {QSize(552, 414), QSize(1072, 695), QSize(700, 900), QSize(1400, 500)}) {
    form->resize(size);
    // Lets the layouts act on the resize before any geometry is read.
    QCoreApplication::processEvents();
    for (const Placement& p : kPlacements) {
      auto* widget = form->findChild<QWidget*>(p.name);
      ASSERT_NE(widget, nullptr) << p.name;
      const QSize grid = widget->parentWidget()->size();
      const QRect at = widget->geometry();
      // 1.5 pixels allows for rounding each edge to whole pixels. For example, in a grid 500 wide,
      // VideoGridPanel must sit at x 75±1.5 with a width of 315±1.5.
      const double tolerance = 1.5;
      EXPECT_NEAR(at.x(), grid.width() * p.left / 100, tolerance) << p.name << " at " << size.width();
      EXPECT_NEAR(at.y(), grid.height() * p.top / 100, tolerance) << p.name << " at " << size.width();
      EXPECT_NEAR(at.width(), grid.width() * p.width / 100, tolerance) << p.name << " at " << size.width();
      EXPECT_NEAR(at.height(), grid.height() * p.height / 100, tolerance) << p.name << " at " << size.width();
    }
    // The picture fills the frame's middle cell: 6 pixels of border inside the bevel.
    auto* frame = find<QFrame>("VideoGridPanel");
    // contentsRect already excludes the frame's bevel; the 6-pixel border is then taken off each
    // side.
    const QRect inside = frame->contentsRect().adjusted(6, 6, -6, -6);
    EXPECT_EQ(find<TDXDraw>("DXDraw")->geometry(), inside);
    // The tool bar's controls do not move.
    EXPECT_EQ(find<QToolButton>("ReStartSpeedButton")->geometry(), QRect(12, 5, 25, 24));
    EXPECT_EQ(find<QToolButton>("UnLocButtomsSpeedButton")->geometry(), QRect(53, 6, 27, 24));
    EXPECT_EQ(find<QToolButton>("ScreenClearSpeedButton")->geometry(), QRect(99, 6, 27, 24));
    EXPECT_EQ(find<QPushButton>("USB_Events_BitBtn")->geometry(), QRect(144, 6, 105, 24));
    EXPECT_EQ(find<QCheckBox>("DrawCheckBox")->pos(), QPoint(270, 6));
    // The tool bar panel's height stays at 34 while the grids below it resize.
    EXPECT_EQ(find<QWidget>("Panel1")->height(), 34);
  }
}

TEST_F(PanelLayoutTest, KeyPicturesFollowTheKeySizeAndGreyWhenDisabled) {
  auto* key = find<QPushButton>("Programms_BitBtn");
  const QIcon icon = key->icon();
  ASSERT_FALSE(icon.isNull());
  // Both pictures are rendered at the key's current icon size, so they can be compared pixel for
  // pixel.
  const QImage normal = icon.pixmap(key->iconSize(), QIcon::Normal).toImage();
  const QImage greyed = icon.pixmap(key->iconSize(), QIcon::Disabled).toImage();
  EXPECT_NE(normal, greyed);
  for (int y = 0; y < greyed.height(); ++y)
    for (int x = 0; x < greyed.width(); ++x) {
      const QColor c = greyed.pixelColor(x, y);
      // Only fully opaque pixels are checked. A grey pixel has equal red, green and blue, and the
      // first coloured one stops the test with its position.
      if (c.alpha() == 255) {
        ASSERT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << "," << y;
      }
    }

  const QSize before = key->iconSize();
  form->findChild<QAction*>("ScaleMenu_two_at_one")->trigger();
  const QSize after = key->iconSize();
  // The icon must more than grow by half. With a width of 40 before, for example, it needs more
  // than 60 after.
  EXPECT_GT(after.width(), before.width() * 3 / 2);
  // Drawn at the new size, not an enlarged small picture.
  EXPECT_EQ(key->icon().availableSizes().value(0), after);
}

}  // namespace
