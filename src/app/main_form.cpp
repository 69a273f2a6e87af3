/*
 * Builds the main window: the menus, a percent grid of instrument keys around the drawing control,
 * a tool bar, a status bar and keyboard shortcuts. The constructor then wires the handlers and
 * applies English and Scale 1:1. Key clicks go through SendFromButton to the SetQXCommand hook.
 * Screens arrive through DrawVideoData and go to the renderer unless "Dinamic View" is unchecked.
 * Save, snapshot and clipboard copy all take their image from ExportedPicture. FScaleFactor and
 * FRequestedClientSize link the scale menu to resizes, so a size the window asked for itself keeps
 * its mark and any other size clears it.
 */
#include "app/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/application.h"
#include "app/app_icon.h"
#include "app/key_pictures.h"
#include "app/panel_shortcuts.h"
#include "app/panel_style.h"
#include "app/percent_grid_layout.h"
#include "app/picture_export.h"
#include "app/screenshot_settings.h"
#include "app/true_scale.h"
#include "link/protocol.h"
#include "view/widgets/dx_draw.h"

using qx::app::GridTrack;
using qx::app::InterfaceLanguage;
using qx::app::KeyPicture;
using qx::app::PercentGridLayout;
using qx::app::PictureFitter;
using qx::app::TextTarget;

namespace {

// The caption of the error box: the application's title.
const QString& kErrorCaption = qx::kApplicationTitle;
// Fixed Russian texts that the language switch leaves alone: the save dialog's title and the
// single entry of the picture's pop-up menu.
const QString kSaveDialogTitle = QString::fromUtf16(u"Сохранить в файл");
const QString kCopyCaption = QString::fromUtf16(u"Копировать");

// The picture at the instrument's own size; Scale 2:1 doubles it.
constexpr QSize kPictureOneToOne(TDXDraw::SurfaceWidth, TDXDraw::SurfaceHeight);
// The status bar shows where a snapshot went for 4000 ms, i.e. four seconds.
constexpr int kSnapshotMessageMs = 4000;
constexpr int kToolBarHeight = 34;
constexpr int kStatusBarHeight = 24;
// Pixel widths of the three status panels, in the order of the panel index used by SetStatusText.
constexpr int kStatusPanelWidths[3] = {200, 180, 120};
// The check box's width at its start position; SetSwitchedText only ever widens it past this.
constexpr int kDrawCheckBoxWidth = 111;
constexpr double kKeyPictureFill = 0.72;  // share of a key's smaller side the picture fills

// Turns plain numbers into percent tracks in the same order, e.g. {15, 63, 22} gives three tracks
// of 15 %, 63 % and 22 %.
std::vector<GridTrack> Percents(std::initializer_list<double> values) {
  std::vector<GridTrack> tracks;
  for (double v : values) tracks.push_back(GridTrack::Percent(v));
  return tracks;
}

// Tool-bar buttons sit at fixed pixel positions, not in a layout; NoFocus keeps a click from
// taking keyboard focus away from the window.
QToolButton* MakeSpeedButton(const char* name, const QString& hint, QRect geometry, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoRaise(true);
  button->setToolTip(hint);
  button->setGeometry(geometry);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QIcon MenuIcon(KeyPicture picture) {
  // Both device pixel ratios, so the menu picks a sharp one on either kind of screen.
  QIcon icon;
  for (qreal ratio : {1.0, 2.0}) {
    icon.addPixmap(qx::app::RenderKeyPicture(picture, QSize(16, 16), ratio, false), QIcon::Normal);
    icon.addPixmap(qx::app::RenderKeyPicture(picture, QSize(16, 16), ratio, true), QIcon::Disabled);
  }
  return icon;
}

}  // namespace

// The title-bar hints list no minimise or maximise button, and the window stays on top; save
// starts from the proposed name "NoName.bmp".
TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      FPrompts(qx::app::DialogPrompts()),
      FSaveFileName(QStringLiteral("NoName.bmp")) {
  setObjectName(QStringLiteral("MainForm"));
  setFont(qx::app::PanelFont(qx::app::kTextPixels));
  setWindowIcon(qx::app::AppIcon());
  // The widgets must all exist before the shortcuts and handlers below, which look them up through
  // these members.
  createMenus();
  createPanel();
  createStatusBar();
  createShortcuts();
  connectHandlers();
  // The menus and labels are created with empty texts; this fills in all sixteen switched texts
  // and checks the English item.
  ApplyLanguage(InterfaceLanguage::English);
  // Sets Scale 1:1, which measures the panel, so it must come after the panel and status bar
  // exist.
  FormCreate();
  qx::app::ApplyScreenshotSettings(*this);
}

TMainForm::~TMainForm() {
  // The drawing control finalises when it is destroyed, after this object's members;
  // finalise it now, while the renderer still exists, and hear no more from it.
  DXDraw->Finalize();
  // Without this, signals the control sends while it is being torn down would reach this window's
  // handlers after its own members are gone.
  disconnect(DXDraw, nullptr, this, nullptr);
}

// ---- construction -------------------------------------------------------------------

void TMainForm::createMenus() {
  menuBar()->setObjectName(QStringLiteral("MainMenu"));
  FileMenu = menuBar()->addMenu(QString());
  FileMenu->setObjectName(QStringLiteral("FileMenu"));
  // Captions are empty here and set by ApplyLanguage or RetranslateAddedTexts.
  SaveMenu = FileMenu->addAction(MenuIcon(KeyPicture::SaveFloppy), QString());
  SaveMenu->setObjectName(QStringLiteral("SaveMenu"));
  SnapshotMenu = FileMenu->addAction(QString());
  SnapshotMenu->setObjectName(QStringLiteral("SnapshotMenu"));
  // Ctrl+S takes a snapshot into the chosen folder; Save has no shortcut and always opens the
  // dialog.
  SnapshotMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  SnapshotFolderMenu = FileMenu->addAction(QString());
  SnapshotFolderMenu->setObjectName(QStringLiteral("SnapshotFolderMenu"));
  N1 = FileMenu->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  N1->setEnabled(false);
  ExitMenu = FileMenu->addAction(QString());
  ExitMenu->setObjectName(QStringLiteral("ExitMenu"));

  ViewMenu = menuBar()->addMenu(QString());
  ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
  ScaleMenu_one_at_one = ViewMenu->addAction(QString());
  ScaleMenu_one_at_one->setObjectName(QStringLiteral("ScaleMenu_one_at_one"));
  ScaleMenu_one_at_one->setCheckable(true);
  ScaleMenu_two_at_one = ViewMenu->addAction(QString());
  ScaleMenu_two_at_one->setObjectName(QStringLiteral("ScaleMenu_two_at_one"));
  ScaleMenu_two_at_one->setCheckable(true);

  InterfaceMenu = menuBar()->addMenu(QString());
  InterfaceMenu->setObjectName(QStringLiteral("InterfaceMenu"));
  // "Inglish" and "Russain" keep these captions in both languages; they are not in the switched
  // table.
  InglishMenu = InterfaceMenu->addAction(QStringLiteral("Inglish"));
  InglishMenu->setObjectName(QStringLiteral("InglishMenu"));
  InglishMenu->setCheckable(true);
  RussainMenu = InterfaceMenu->addAction(QStringLiteral("Russain"));
  RussainMenu->setObjectName(QStringLiteral("RussainMenu"));
  RussainMenu->setCheckable(true);

  // Shown on a right click over the drawing control (wired in connectHandlers); its only entry is
  // the default, so it is shown bold.
  CopyPopupMenu = new QMenu(this);
  CopyPopupMenu->setObjectName(QStringLiteral("CopyPopupMenu"));
  CopyToClipBoard = CopyPopupMenu->addAction(kCopyCaption);
  CopyToClipBoard->setObjectName(QStringLiteral("CopyToClipBoard"));
  CopyPopupMenu->setDefaultAction(CopyToClipBoard);
}

// A column of the key grid, which takes all spare height, over the fixed-height tool bar.
void TMainForm::createPanel() {
  auto* client = new QWidget(this);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  MainGridPanel = new QWidget(client);
  MainGridPanel->setObjectName(QStringLiteral("MainGridPanel"));
  // Columns of 15 %, 63 % and 22 % hold the mode keys, the picture and the arrow keys; rows of
  // 84.63 % and 15.37 % put the bottom keys under all three.
  auto* grid = new PercentGridLayout(Percents({15.00, 63.00, 22.00}), Percents({84.63, 15.37}), MainGridPanel);
  grid->addWidget(createModeKeys(), 0, 0);
  grid->addWidget(createVideoPanel(), 0, 1);
  grid->addWidget(createNavigationKeys(), 0, 2);
  grid->addWidget(createBottomKeys(), 1, 0, 1, 3);
  // Stretch 1 gives the grid every pixel the fixed tool bar does not use.
  column->addWidget(MainGridPanel, 1);
  column->addWidget(createToolBar());
  setCentralWidget(client);
}

QPushButton* TMainForm::makeKey(const char* name, QWidget* parent) {
  auto* key = new QPushButton(parent);
  key->setObjectName(QString::fromLatin1(name));
  // The grid decides the size; the key neither asks for nor insists on one.
  key->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // Lets the grid shrink a key to nothing at small window sizes.
  key->setMinimumSize(0, 0);
  return key;
}

// Labels get the bold panel font and, like the keys, leave their size to the grid.
QLabel* TMainForm::makeLabel(const char* name, Qt::Alignment alignment, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(qx::app::PanelFont(qx::app::kTextPixels, true));
  label->setAlignment(alignment);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  return label;
}

// Three columns with the keys in the 73.43 % middle one, and thirteen rows that add up to 99.99 %.
// Each 5.40 % label row sits over a key row of about 15 %, with 2.73 % gaps between the pairs.
// Each label spans all three columns over the key in the next row, e.g. Calibration_Label over
// Programms_BitBtn.
QWidget* TMainForm::createModeKeys() {
  GridPanel1 = new QWidget(MainGridPanel);
  GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
  auto* grid = new PercentGridLayout(
      Percents({13.38, 73.43, 13.18}),
      Percents({4.95, 5.40, 14.99, 2.73, 5.40, 14.99, 2.73, 5.40, 15.00, 2.73, 5.40, 15.00, 5.27}), GridPanel1);
  Calibration_Label = makeLabel("Calibration_Label", Qt::AlignCenter, GridPanel1);
  Test_Label = makeLabel("Test_Label", Qt::AlignCenter, GridPanel1);
  Memory_Label = makeLabel("Memory_Label", Qt::AlignCenter, GridPanel1);
  Help_Label = makeLabel("Help_Label", Qt::AlignCenter, GridPanel1);
  Programms_BitBtn = makeKey("Programms_BitBtn", GridPanel1);
  Calibration_BitBtn = makeKey("Calibration_BitBtn", GridPanel1);
  Test_BitBtn = makeKey("Test_BitBtn", GridPanel1);
  Memory_BitBtn = makeKey("Memory_BitBtn", GridPanel1);
  grid->addWidget(Calibration_Label, 1, 0, 1, 3);
  grid->addWidget(Programms_BitBtn, 2, 1);
  grid->addWidget(Test_Label, 4, 0, 1, 3);
  grid->addWidget(Calibration_BitBtn, 5, 1);
  grid->addWidget(Memory_Label, 7, 0, 1, 3);
  grid->addWidget(Test_BitBtn, 8, 1);
  grid->addWidget(Help_Label, 10, 0, 1, 3);
  grid->addWidget(Memory_BitBtn, 11, 1);

  PictureFitter::Attach(Programms_BitBtn, KeyPicture::Spanner, kKeyPictureFill);
  PictureFitter::Attach(Calibration_BitBtn, KeyPicture::ProbeOverWaves, kKeyPictureFill);
  PictureFitter::Attach(Test_BitBtn, KeyPicture::FloppyDisk, kKeyPictureFill);
  // This key shows a "?" in the help font and colour instead of a picture.
  Memory_BitBtn->setText(QStringLiteral("?"));
  Memory_BitBtn->setFont(qx::app::PanelFont(qx::app::kHelpKeyPixels, true));
  QPalette help = Memory_BitBtn->palette();
  help.setColor(QPalette::ButtonText, qx::app::kHelpKeyColour);
  Memory_BitBtn->setPalette(help);
  return GridPanel1;
}

// Seven columns with 21.98 % key tracks: Up and Down span columns 2 to 4, Left 1 to 2 and Right 4
// to 5, so the four arrows form a cross; Escape and Enter span four columns above and below it.
QWidget* TMainForm::createNavigationKeys() {
  GridPanel2 = new QWidget(MainGridPanel);
  GridPanel2->setObjectName(QStringLiteral("GridPanel2"));
  auto* grid = new PercentGridLayout(
      Percents({4.00, 21.98, 21.98, 4.08, 21.98, 21.98, 4.00}),
      Percents({4.61, 7.26, 13.64, 2.00, 13.64, 2.00, 13.65, 2.00, 13.66, 2.00, 13.66, 7.27, 4.61}), GridPanel2);
  Escape_Label = makeLabel("Escape_Label", Qt::AlignLeft | Qt::AlignVCenter, GridPanel2);
  Enter_Label = makeLabel("Enter_Label", Qt::AlignLeft | Qt::AlignVCenter, GridPanel2);
  Escape_BitBtn = makeKey("Escape_BitBtn", GridPanel2);
  Up_BitBtn = makeKey("Up_BitBtn", GridPanel2);
  Left_BitBtn = makeKey("Left_BitBtn", GridPanel2);
  Right_BitBtn = makeKey("Right_BitBtn", GridPanel2);
  Down_BitBtn = makeKey("Down_BitBtn", GridPanel2);
  Enter_BitBtn = makeKey("Enter_BitBtn", GridPanel2);
  grid->addWidget(Escape_Label, 1, 1, 1, 4);
  grid->addWidget(Escape_BitBtn, 2, 1, 1, 4);
  grid->addWidget(Up_BitBtn, 4, 2, 1, 3);
  grid->addWidget(Left_BitBtn, 6, 1, 1, 2);
  grid->addWidget(Right_BitBtn, 6, 4, 1, 2);
  grid->addWidget(Down_BitBtn, 8, 2, 1, 3);
  grid->addWidget(Enter_BitBtn, 10, 2, 1, 4);
  grid->addWidget(Enter_Label, 11, 2, 1, 4);

  PictureFitter::Attach(Escape_BitBtn, KeyPicture::BentArrow, kKeyPictureFill);
  PictureFitter::Attach(Up_BitBtn, KeyPicture::ArrowUp, kKeyPictureFill);
  PictureFitter::Attach(Left_BitBtn, KeyPicture::ArrowLeft, kKeyPictureFill);
  PictureFitter::Attach(Right_BitBtn, KeyPicture::ArrowRight, kKeyPictureFill);
  PictureFitter::Attach(Down_BitBtn, KeyPicture::ArrowDown, kKeyPictureFill);
  PictureFitter::Attach(Enter_BitBtn, KeyPicture::ReturnArrow, kKeyPictureFill);
  return GridPanel2;
}

// Thirteen columns where the keys take columns 1, 3, …, 11 and the narrow 1.5 % columns between
// them are gaps; only the 67.65 % middle row holds keys.
QWidget* TMainForm::createBottomKeys() {
  BottomGridPanel = new QWidget(MainGridPanel);
  BottomGridPanel->setObjectName(QStringLiteral("BottomGridPanel"));
  auto* grid = new PercentGridLayout(
      Percents({12.10, 8.22, 1.56, 11.40, 1.54, 11.24, 1.52, 11.09, 1.50, 10.97, 1.49, 8.21, 19.15}),
      Percents({11.26, 67.65, 21.08}), BottomGridPanel);
  LeftScr_BitBtn = makeKey("LeftScr_BitBtn", BottomGridPanel);
  F1_BitBtn = makeKey("F1_BitBtn", BottomGridPanel);
  F2_BitBtn = makeKey("F2_BitBtn", BottomGridPanel);
  F3_BitBtn = makeKey("F3_BitBtn", BottomGridPanel);
  F4_BitBtn = makeKey("F4_BitBtn", BottomGridPanel);
  RightSCR_BitBtn = makeKey("RightSCR_BitBtn", BottomGridPanel);
  grid->addWidget(LeftScr_BitBtn, 1, 1);
  grid->addWidget(F1_BitBtn, 1, 3);
  grid->addWidget(F2_BitBtn, 1, 5);
  grid->addWidget(F3_BitBtn, 1, 7);
  grid->addWidget(F4_BitBtn, 1, 9);
  grid->addWidget(RightSCR_BitBtn, 1, 11);

  PictureFitter::Attach(LeftScr_BitBtn, KeyPicture::TriangleLeft, kKeyPictureFill);
  PictureFitter::Attach(RightSCR_BitBtn, KeyPicture::TriangleRight, kKeyPictureFill);
  // The loop order gives F1_BitBtn to F4_BitBtn the texts "F1" to "F4".
  int number = 1;
  for (QPushButton* key : {F1_BitBtn, F2_BitBtn, F3_BitBtn, F4_BitBtn}) {
    key->setText(QStringLiteral("F%1").arg(number++));
    key->setFont(qx::app::PanelFont(qx::app::kFunctionKeyPixels, true));
    QPalette palette = key->palette();
    // The function keys draw their text in the palette's highlight colour.
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Highlight));
    key->setPalette(palette);
  }
  return BottomGridPanel;
}

// The drawing control fills the middle cell, with fixed 6-pixel margins on every side inside the
// raised frame.
QFrame* TMainForm::createVideoPanel() {
  VideoGridPanel = new QFrame(MainGridPanel);
  VideoGridPanel->setObjectName(QStringLiteral("VideoGridPanel"));
  VideoGridPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  VideoGridPanel->setLineWidth(1);
  auto* grid = new PercentGridLayout({GridTrack::Pixels(6), GridTrack::Percent(100), GridTrack::Pixels(6)},
                                     {GridTrack::Pixels(6), GridTrack::Percent(100), GridTrack::Pixels(6)},
                                     VideoGridPanel);
  DXDraw = new TDXDraw(VideoGridPanel);
  DXDraw->setObjectName(QStringLiteral("DXDraw"));
  // A right click then sends customContextMenuRequested, which connectHandlers answers with the
  // copy menu.
  DXDraw->setContextMenuPolicy(Qt::CustomContextMenu);
  grid->addWidget(DXDraw, 1, 1);
  return VideoGridPanel;
}

QFrame* TMainForm::createToolBar() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Fixed at 34 pixels, so the grid above takes every change of the window's height.
  Panel1->setFixedHeight(kToolBarHeight);
  Panel1->setAutoFillBackground(true);
  QPalette palette = Panel1->palette();
  palette.setColor(QPalette::Window, qx::app::kToolBarColour);
  Panel1->setPalette(palette);

  ReStartSpeedButton = MakeSpeedButton("ReStartSpeedButton", QStringLiteral("Restart"), {12, 5, 25, 24}, Panel1);
  UnLocButtomsSpeedButton = MakeSpeedButton("UnLocButtomsSpeedButton", QStringLiteral("Lock device buttoms"),
                                            {53, 6, 27, 24}, Panel1);
  // Checkable, because UnLocButtomsSpeedButtonClick reads its checked state to choose between lock
  // and unlock.
  UnLocButtomsSpeedButton->setCheckable(true);
  ScreenClearSpeedButton = MakeSpeedButton("ScreenClearSpeedButton", QStringLiteral("Clear screen"),
                                           {99, 6, 27, 24}, Panel1);
  PictureFitter::Attach(ReStartSpeedButton, KeyPicture::Restart, 0, 18);
  PictureFitter::Attach(UnLocButtomsSpeedButton, KeyPicture::LockKeys, 0, 20);
  PictureFitter::Attach(ScreenClearSpeedButton, KeyPicture::BlankPage, 0, 18);

  USB_Events_BitBtn = new QPushButton(Panel1);
  USB_Events_BitBtn->setObjectName(QStringLiteral("USB_Events_BitBtn"));
  USB_Events_BitBtn->setGeometry(144, 6, 105, 24);
  PictureFitter::Attach(USB_Events_BitBtn, KeyPicture::UsbPlug, 0, 16);

  DrawCheckBox = new QCheckBox(Panel1);
  DrawCheckBox->setObjectName(QStringLiteral("DrawCheckBox"));
  DrawCheckBox->setGeometry(270, 6, kDrawCheckBoxWidth, 24);
  // Checked at start, so DrawVideoData draws from the first screen on.
  DrawCheckBox->setChecked(true);
  return Panel1;
}

void TMainForm::createStatusBar() {
  FooterStatusBar = new QStatusBar(this);
  // The border sizes the window; a grip beside the three fixed panels would make the bar
  // wider than the window that shows the picture at its own size.
  FooterStatusBar->setSizeGripEnabled(false);
  FooterStatusBar->setObjectName(QStringLiteral("FooterStatusBar"));
  FooterStatusBar->setFixedHeight(kStatusBarHeight);
  // Fixed start texts; later texts come through SetStatusText with the panel index 0, 1 or 2.
  const QString startTexts[3] = {QStringLiteral("QXC2207 not connected"), QStringLiteral("Data flow"),
                                 QStringLiteral("Packet 512 bytes")};
  for (int panel = 0; panel < 3; ++panel) {
    auto* label = new QLabel(startTexts[panel], FooterStatusBar);
    label->setObjectName(QStringLiteral("FooterStatusBarPanel%1").arg(panel));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setFixedWidth(kStatusPanelWidths[panel]);
    FooterStatusBar->addWidget(label);
    FStatusPanels[panel] = label;
  }
  setStatusBar(FooterStatusBar);
}

// Each instrument key also answers keyboard keys: the arrows, both Return and keypad Enter for
// Enter, Escape, F1 to F4, and Page Up and Page Down for the two screen keys.
void TMainForm::createShortcuts() {
  using qx::app::BindPanelKeys;
  BindPanelKeys(this, Up_BitBtn, {QKeySequence(Qt::Key_Up)});
  BindPanelKeys(this, Down_BitBtn, {QKeySequence(Qt::Key_Down)});
  BindPanelKeys(this, Left_BitBtn, {QKeySequence(Qt::Key_Left)});
  BindPanelKeys(this, Right_BitBtn, {QKeySequence(Qt::Key_Right)});
  BindPanelKeys(this, Enter_BitBtn, {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  BindPanelKeys(this, Escape_BitBtn, {QKeySequence(Qt::Key_Escape)});
  BindPanelKeys(this, F1_BitBtn, {QKeySequence(Qt::Key_F1)});
  BindPanelKeys(this, F2_BitBtn, {QKeySequence(Qt::Key_F2)});
  BindPanelKeys(this, F3_BitBtn, {QKeySequence(Qt::Key_F3)});
  BindPanelKeys(this, F4_BitBtn, {QKeySequence(Qt::Key_F4)});
  BindPanelKeys(this, LeftScr_BitBtn, {QKeySequence(Qt::Key_PageUp)});
  BindPanelKeys(this, RightSCR_BitBtn, {QKeySequence(Qt::Key_PageDown)});

  // F10 opens the menu bar, as on other desktop programs; F1 to F4 are the instrument's.
  auto* openMenus = new QShortcut(QKeySequence(Qt::Key_F10), this);
  // The shortcut is active while this window has focus, not only when the drawing control does.
  openMenus->setObjectName(QStringLiteral("OpenMenusShortcut"));
  openMenus->setContext(Qt::WindowShortcut);
  connect(openMenus, &QShortcut::activated, this, [this] {
    menuBar()->setActiveAction(FileMenu->menuAction());
    // With its first entry selected, like a menu opened from the keyboard elsewhere.
    FileMenu->setActiveAction(SaveMenu);
  });
}

void TMainForm::connectHandlers() {
  connect(SaveMenu, &QAction::triggered, this, &TMainForm::SaveMenuClick);
  connect(SnapshotMenu, &QAction::triggered, this, &TMainForm::SnapshotMenuClick);
  connect(SnapshotFolderMenu, &QAction::triggered, this, &TMainForm::SnapshotFolderMenuClick);
  connect(ExitMenu, &QAction::triggered, this, &TMainForm::ExitMenuClick);
  connect(ScaleMenu_one_at_one, &QAction::triggered, this, &TMainForm::ScaleMenu_one_at_oneClick);
  connect(ScaleMenu_two_at_one, &QAction::triggered, this, &TMainForm::ScaleMenu_two_at_oneClick);
  connect(InglishMenu, &QAction::triggered, this, &TMainForm::InglishMenuClick);
  connect(RussainMenu, &QAction::triggered, this, &TMainForm::RussainMenuClick);
  connect(CopyToClipBoard, &QAction::triggered, this, &TMainForm::CopyToClipBoardClick);
  // The menu opens at the click, converted from the control's own coordinates to the screen's.
  connect(DXDraw, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { CopyPopupMenu->popup(DXDraw->mapToGlobal(at)); });

  // Start and end of the control go to the renderer; a resize makes the control initialise again.
  connect(DXDraw, &TDXDraw::OnInitialize, this, &TMainForm::DXDrawInitialize);
  connect(DXDraw, &TDXDraw::OnFinalize, this, &TMainForm::DXDrawFinalize);
  connect(DXDraw, &TDXDraw::OnResize, this, &TMainForm::DXDrawResize);

  connect(Enter_BitBtn, &QPushButton::clicked, this, &TMainForm::Enter_BitBtnClick);
  connect(F4_BitBtn, &QPushButton::clicked, this, &TMainForm::F4_BitBtnClick);
  connect(Down_BitBtn, &QPushButton::clicked, this, &TMainForm::Down_BitBtnClick);
  connect(Left_BitBtn, &QPushButton::clicked, this, &TMainForm::Left_BitBtnClick);
  connect(Up_BitBtn, &QPushButton::clicked, this, &TMainForm::Up_BitBtnClick);
  connect(Right_BitBtn, &QPushButton::clicked, this, &TMainForm::Right_BitBtnClick);
  connect(RightSCR_BitBtn, &QPushButton::clicked, this, &TMainForm::RightSCR_BitBtnClick);
  connect(F2_BitBtn, &QPushButton::clicked, this, &TMainForm::F2_BitBtnClick);
  connect(F1_BitBtn, &QPushButton::clicked, this, &TMainForm::F1_BitBtnClick);
  connect(LeftScr_BitBtn, &QPushButton::clicked, this, &TMainForm::LeftScr_BitBtnClick);
  connect(Calibration_BitBtn, &QPushButton::clicked, this, &TMainForm::Calibration_BitBtnClick);
  connect(Programms_BitBtn, &QPushButton::clicked, this, &TMainForm::Programms_BitBtnClick);
  connect(Memory_BitBtn, &QPushButton::clicked, this, &TMainForm::Memory_BitBtnClick);
  connect(Test_BitBtn, &QPushButton::clicked, this, &TMainForm::Test_BitBtnClick);
  connect(F3_BitBtn, &QPushButton::clicked, this, &TMainForm::F3_BitBtnClick);
  connect(Escape_BitBtn, &QPushButton::clicked, this, &TMainForm::Escape_BitBtnClick);
  connect(ReStartSpeedButton, &QToolButton::clicked, this, &TMainForm::ReStartSpeedButtonClick);
  connect(UnLocButtomsSpeedButton, &QToolButton::clicked, this, &TMainForm::UnLocButtomsSpeedButtonClick);
  connect(ScreenClearSpeedButton, &QToolButton::clicked, this, &TMainForm::ScreenClearSpeedButtonClick);
  connect(USB_Events_BitBtn, &QPushButton::clicked, this, &TMainForm::USB_Events_BitBtnClick);
}

// ---- public API -----------------------------------------------------------------------

void TMainForm::SetLinkHooks(LinkHooks hooks) { FHooks = std::move(hooks); }

// Replaces the prompts taken from DialogPrompts in the constructor; a prompt left empty makes the
// matching action do nothing.
void TMainForm::SetSavePrompts(qx::app::SavePrompts prompts) { FPrompts = std::move(prompts); }

// While "Dinamic View" is unchecked the incoming screen is dropped, not kept, so the picture stays
// as it last was.
void TMainForm::DrawVideoData(std::span<const std::uint8_t> inData) {
  if (!DrawCheckBox->isChecked()) return;
  FRenderer.DrawVideoData(inData, *DXDraw);
}

// An index outside 0..2 is ignored here, and StatusText returns an empty text for one.
void TMainForm::SetStatusText(int panel, const QString& text) {
  if (panel >= 0 && panel < 3) FStatusPanels[panel]->setText(text);
}

QString TMainForm::StatusText(int panel) const {
  return panel >= 0 && panel < 3 ? FStatusPanels[panel]->text() : QString();
}

// The same picture serves Save, Snapshot and Copy: the back buffer's image together with the
// control's current size.
QImage TMainForm::ExportedPicture() const {
  return qx::app::TakePicture(DXDraw->BackBuffer().Image(), DXDraw->size());
}

// ---- lifecycle --------------------------------------------------------------------------

void TMainForm::FormCreate() { ScaleMenu_one_at_oneClick(); }

// Without the hook, closing only closes the window.
void TMainForm::FormClose() {
  if (FHooks.CancelUSBThread) FHooks.CancelUSBThread();
}

// The USB work is cancelled before the base class handles the close.
void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

// Goes through close(), so the Exit item cancels the USB work just as the close button does.
void TMainForm::ExitMenuClick() { close(); }

// Does nothing when no link window hook is set.
void TMainForm::USB_Events_BitBtnClick() {
  if (FHooks.ShowLinkWindow) FHooks.ShowLinkWindow();
}

// ---- drawing control ----------------------------------------------------------------------

void TMainForm::DXDrawInitialize() { FRenderer.DXDrawInitialize(*DXDraw); }

void TMainForm::DXDrawFinalize() { FRenderer.DXDrawFinalize(); }

// Every resize of the drawing control makes it initialise again.
void TMainForm::DXDrawResize() { DXDraw->Initialize(); }

// ---- language ---------------------------------------------------------------------------

void TMainForm::InglishMenuClick() { ApplyLanguage(InterfaceLanguage::English); }

void TMainForm::RussainMenuClick() { ApplyLanguage(InterfaceLanguage::Russian); }

// Also the start-up path: the constructor calls it with English, which is how the empty captions
// get their texts.
void TMainForm::ApplyLanguage(InterfaceLanguage language) {
  // Marks first, then the texts, in the table's order.
  FLanguage = language;
  InglishMenu->setChecked(language == InterfaceLanguage::English);
  RussainMenu->setChecked(language == InterfaceLanguage::Russian);
  for (TextTarget target : qx::app::kSwitchedTexts)
    SetSwitchedText(target, qx::app::InterfaceText(target, language));
  // Every window hears of it through a LanguageChange event; this one switches at once.
  qx::app::SwitchAddedTexts(language);
  RetranslateAddedTexts();
  // Sent last, so listeners find this window already switched.
  emit LanguageChanged(language);
}

// Texts that go through tr() and not the two-language table; runs both on a direct switch and on
// every LanguageChange event.
void TMainForm::RetranslateAddedTexts() {
  SnapshotMenu->setText(tr("Snapshot"));
  SnapshotFolderMenu->setText(tr("Snapshot folder..."));
  qx::app::RetranslatePanelKeyTips(this);
}

void TMainForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) RetranslateAddedTexts();
  QMainWindow::changeEvent(event);
}

// One case per target; a new target needs a case here as well as in PairOf and a place in
// kSwitchedTexts.
void TMainForm::SetSwitchedText(TextTarget target, const QString& text) {
  switch (target) {
    case TextTarget::WindowCaption: setWindowTitle(text); break;
    case TextTarget::FileMenu: FileMenu->setTitle(text); break;
    case TextTarget::SaveMenu: SaveMenu->setText(text); break;
    case TextTarget::ExitMenu: ExitMenu->setText(text); break;
    case TextTarget::ViewMenu: ViewMenu->setTitle(text); break;
    case TextTarget::InterfaceMenu: InterfaceMenu->setTitle(text); break;
    case TextTarget::ScaleMenu_one_at_one: ScaleMenu_one_at_one->setText(text); break;
    case TextTarget::ScaleMenu_two_at_one: ScaleMenu_two_at_one->setText(text); break;
    case TextTarget::USB_Events_BitBtn: USB_Events_BitBtn->setText(text); break;
    case TextTarget::DrawCheckBox:
      DrawCheckBox->setText(text);
      // The box keeps its place; it only grows when the substitute font runs wider.
      DrawCheckBox->resize(std::max(kDrawCheckBoxWidth, DrawCheckBox->sizeHint().width()),
                           DrawCheckBox->height());
      break;
    case TextTarget::Calibration_Label: Calibration_Label->setText(text); break;
    case TextTarget::Test_Label: Test_Label->setText(text); break;
    case TextTarget::Memory_Label: Memory_Label->setText(text); break;
    case TextTarget::Help_Label: Help_Label->setText(text); break;
    case TextTarget::Escape_Label: Escape_Label->setText(text); break;
    case TextTarget::Enter_Label: Enter_Label->setText(text); break;
  }
}

// ---- scale --------------------------------------------------------------------------------

void TMainForm::ScaleMenu_one_at_oneClick() { ApplyScale(1, ScaleMenu_one_at_one, ScaleMenu_two_at_one); }

void TMainForm::ScaleMenu_two_at_oneClick() { ApplyScale(2, ScaleMenu_two_at_one, ScaleMenu_one_at_one); }

// The order matters: set the factor, resize, move back on screen if needed, let the resize events
// run, then set the marks.
void TMainForm::ApplyScale(int factor, QAction* marked, QAction* unmarked) {
  FScaleFactor = factor;
  FitPictureToScale();
  // Only once visible; before the first show, showEvent centres the window instead.
  if (isVisible()) KeepOnScreen();
  // Let the resize arrive before the marks are set, so FormResize cannot undo them.
  QCoreApplication::processEvents();
  SetScaleMarks(marked, unmarked);
}

// At 1:1 the minimum size is cleared so the window can shrink, then set to the fitted size; at 2:1
// the minimum from the last 1:1 stays, so the window never goes below the 1:1 size.
// kPictureOneToOne * 2 doubles both width and height.
void TMainForm::FitPictureToScale() {
  // The smallest size at which the panel still holds is the one that shows the picture
  // at its own size; Scale 1:1 finds it anew, as fonts may have changed since.
  if (FScaleFactor == 1) setMinimumSize(0, 0);
  qx::app::FitWidgetSize(this, centralWidget(), DXDraw, kPictureOneToOne * FScaleFactor, [this](QSize clientSize) {
    FRequestedClientSize = clientSize;
    resize(clientSize);
  });
  // The size that actually resulted is recorded, even if the window could not take the one asked
  // for, so FormResize treats it as this scale's own.
  FRequestedClientSize = size();
  if (FScaleFactor == 1) setMinimumSize(size());
}

// Moves the window only when its frame, title bar included, sticks out of the screen's work area;
// without a screen it does nothing.
void TMainForm::KeepOnScreen() {
  const QScreen* where = screen();
  if (!where) return;
  const QRect frame = qx::app::CurrentFrame(*this);
  const QPoint corner = qx::app::MovedInside(frame, where->availableGeometry());
  if (corner != frame.topLeft()) qx::app::MoveFrameTo(*this, corner);
}

// Unmarked first, then marked, so the two items are never both checked.
void TMainForm::SetScaleMarks(QAction* marked, QAction* unmarked) {
  unmarked->setChecked(false);
  marked->setChecked(true);
  // The marked scale is also the menu's default item, shown bold.
  ViewMenu->setDefaultAction(marked);
}

void TMainForm::FormResize() {
  // A resize to the size a scale entry asked for is that entry's own (the window
  // manager may report it late); every other size clears both marks.
  if (size() == FRequestedClientSize) return;
  // Both marks are cleared when the user drags the window to any size of their own.
  ScaleMenu_one_at_one->setChecked(false);
  ScaleMenu_two_at_one->setChecked(false);
  ViewMenu->setDefaultAction(nullptr);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The base class handles the resize first; FormResize then compares the new size with the
  // requested one.
  FormResize();
}

void TMainForm::showEvent(QShowEvent* event) {
  if (!FShownOnce) {
    FShownOnce = true;
    // The children have their real fonts and sizes now, before the window is on screen:
    // the marked scale fits the picture once more, so the user never sees a wrong size.
    if (ScaleMenu_one_at_one->isChecked() || ScaleMenu_two_at_one->isChecked()) FitPictureToScale();
    // Centred on the work area when first shown; later scale changes keep the corner.
    if (QScreen* where = screen()) {
      const QRect area = where->availableGeometry();
      // A frame the window's size, placed at the origin and then centred on the work area's
      // centre.
      QRect frame(QPoint(0, 0), size());
      frame.moveCenter(area.center());
      // A window larger than the area keeps its title bar on the screen.
      move(qx::app::MovedInside(frame, area));
    }
  }
  QMainWindow::showEvent(event);
}

// ---- keys -------------------------------------------------------------------------------------

void TMainForm::SendFromButton(QAbstractButton* button, std::uint16_t command, std::uint16_t data) {
  // Disabled while the hook runs, so a second click cannot send the same key again before the
  // first send returns.
  button->setEnabled(false);
  // Enabled again even if the send throws: a key must never stay dead.
  const auto enableAgain = qScopeGuard([button] { button->setEnabled(true); });
  if (FHooks.SetQXCommand) FHooks.SetQXCommand(command, data);
}

using namespace qx::wire;

// Every panel key sends kCommandKey with its own key code as data.
void TMainForm::Enter_BitBtnClick() { SendFromButton(Enter_BitBtn, kCommandKey, kKeyEnter); }
void TMainForm::F4_BitBtnClick() { SendFromButton(F4_BitBtn, kCommandKey, kKeyF4); }
void TMainForm::Down_BitBtnClick() { SendFromButton(Down_BitBtn, kCommandKey, kKeyDown); }
void TMainForm::Left_BitBtnClick() { SendFromButton(Left_BitBtn, kCommandKey, kKeyLeft); }
void TMainForm::Up_BitBtnClick() { SendFromButton(Up_BitBtn, kCommandKey, kKeyUp); }
void TMainForm::Right_BitBtnClick() { SendFromButton(Right_BitBtn, kCommandKey, kKeyRight); }
void TMainForm::RightSCR_BitBtnClick() { SendFromButton(RightSCR_BitBtn, kCommandKey, kKeyRightScreen); }
void TMainForm::F2_BitBtnClick() { SendFromButton(F2_BitBtn, kCommandKey, kKeyF2); }
void TMainForm::F1_BitBtnClick() { SendFromButton(F1_BitBtn, kCommandKey, kKeyF1); }
void TMainForm::LeftScr_BitBtnClick() { SendFromButton(LeftScr_BitBtn, kCommandKey, kKeyLeftScreen); }
void TMainForm::Calibration_BitBtnClick() { SendFromButton(Calibration_BitBtn, kCommandKey, kKeyCalibration); }
void TMainForm::Programms_BitBtnClick() { SendFromButton(Programms_BitBtn, kCommandKey, kKeyProgramms); }
void TMainForm::Memory_BitBtnClick() { SendFromButton(Memory_BitBtn, kCommandKey, kKeyMemory); }
void TMainForm::Test_BitBtnClick() { SendFromButton(Test_BitBtn, kCommandKey, kKeyTest); }
void TMainForm::F3_BitBtnClick() { SendFromButton(F3_BitBtn, kCommandKey, kKeyF3); }
void TMainForm::Escape_BitBtnClick() { SendFromButton(Escape_BitBtn, kCommandKey, kKeyEscape); }

// Restart carries no data, so data is 0.
void TMainForm::ReStartSpeedButtonClick() { SendFromButton(ReStartSpeedButton, kCommandRestart, 0); }

void TMainForm::UnLocButtomsSpeedButtonClick() {
  // The click has already flipped the button: down now means "lock".
  const bool down = UnLocButtomsSpeedButton->isChecked();
  // Down sends kCommandLockKeys and up sends kCommandUnlockKeys, both with data 0.
  SendFromButton(UnLocButtomsSpeedButton, down ? kCommandLockKeys : kCommandUnlockKeys, 0);
}

// ---- view options and export ---------------------------------------------------------------

void TMainForm::ScreenClearSpeedButtonClick() {
  // The back buffer is filled white (0xFFFFFF) and flipped to the screen; the link itself is not
  // told.
  qx::view::Surface& backBuffer = DXDraw->BackBuffer();
  backBuffer.FillRect(backBuffer.ClientRect(), 0xFFFFFF);
  DXDraw->Flip();
}

// The error shows in a box only when an error prompt is set; either way the caller learns the
// outcome from the return value.
bool TMainForm::WritePicture(const QImage& picture, const QString& path) {
  const qx::app::WriteOutcome outcome = qx::app::WriteBmp(picture, path);
  if (!outcome.ok && FPrompts.ShowError) FPrompts.ShowError(this, kErrorCaption, outcome.error);
  return outcome.ok;
}

void TMainForm::SaveMenuClick() {
  // The live picture stands still while the dialog is open, and comes back however the
  // save ends.
  const bool wasDrawing = DrawCheckBox->isChecked();
  DrawCheckBox->setChecked(false);
  const auto restore = qScopeGuard([this, wasDrawing] { DrawCheckBox->setChecked(wasDrawing); });

  // Taken before the dialog opens, so the file holds the picture as it was when Save was chosen.
  const QImage picture = ExportedPicture();
  // Without a file-name prompt nothing is saved; the scope guard still restores the check box.
  if (!FPrompts.AskFileName) return;
  const std::optional<QString> path =
      FPrompts.AskFileName(this, {kSaveDialogTitle, FSaveFileName, QStringLiteral("bmp"), {}});
  if (!path) return;
  // Remembered even if writing fails, so the next Save proposes this name.
  FSaveFileName = *path;
  WritePicture(picture, *path);
}

// Asks for a folder only the first time; after a cancel there is still none, and the snapshot is
// dropped.
std::optional<QString> TMainForm::SnapshotFolder() {
  if (!FSnapshotFolder && !AskSnapshotFolder()) return std::nullopt;
  return FSnapshotFolder;
}

void TMainForm::SnapshotMenuClick() {
  // Taken before a folder dialog may open, so the snapshot shows the moment of the click.
  const QImage picture = ExportedPicture();
  if (!SnapshotFolder()) return;
  // The file name comes from the folder and the current date and time.
  const QString path = qx::app::SnapshotFilePath(QDir(*FSnapshotFolder), QDateTime::currentDateTime());
  if (!WritePicture(picture, path)) return;
  // Tell where it went: a quick snapshot has no dialog that would show it.
  const QString shown = QDir::toNativeSeparators(path);
  statusBar()->showMessage(tr("Snapshot saved: %1").arg(shown), kSnapshotMessageMs);
  if (FHooks.AddPlainLine) FHooks.AddPlainLine(tr("Snapshot: %1").arg(shown));
}

// Always asks, even when a folder is set; a cancel keeps the previous folder.
void TMainForm::SnapshotFolderMenuClick() { AskSnapshotFolder(); }

bool TMainForm::AskSnapshotFolder() {
  if (!FPrompts.AskFolder) return false;
  // Proposes the current folder, or an empty text when none has been chosen yet.
  const std::optional<QString> folder = FPrompts.AskFolder(this, FSnapshotFolder.value_or(QString()));
  if (!folder) return false;
  FSnapshotFolder = folder;
  return true;
}

// The clipboard gets the same picture that Save and Snapshot write.
void TMainForm::CopyToClipBoardClick() { QGuiApplication::clipboard()->setImage(ExportedPicture()); }
