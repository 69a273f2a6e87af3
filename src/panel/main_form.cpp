#include "panel/main_form.h"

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
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/application.h"
#include "ui/menu_keyboard.h"
#include "ui/window_stacking.h"
#include "panel/app_icon.h"
#include "panel/caption_fit.h"
#include "panel/help_texts.h"
#include "panel/key_pictures.h"
#include "panel/panel_shortcuts.h"
#include "panel/panel_style.h"
#include "panel/percent_grid_layout.h"
#include "panel/picture_export.h"
#include "panel/true_scale.h"
#include "drawing/dx_draw.h"

using qx::app::GridTrack;
using qx::app::InterfaceLanguage;
using qx::app::KeyPicture;
using qx::app::PercentGridLayout;
using qx::app::PictureFitter;

namespace {

// The caption of the error box: the application's title.
const QString& kErrorCaption = qx::kApplicationTitle;
const QString kSaveDialogTitle = QString::fromUtf16(u"Сохранить в файл");
const QString kCopyCaption = QString::fromUtf16(u"Копировать");

// The picture at the instrument's own size; Scale 2:1 doubles it.
constexpr QSize kPictureOneToOne(TDXDraw::SurfaceWidth, TDXDraw::SurfaceHeight);
constexpr int kSnapshotMessageMs = 4000;
constexpr int kScaleMessageMs = 8000;
constexpr int kConnectionPanel = 0;
constexpr int kToolBarHeight = 34;
constexpr int kStatusBarHeight = 24;
constexpr int kStatusPanelWidths[3] = {200, 180, 120};
constexpr int kDrawCheckBoxWidth = 111;
constexpr double kKeyPictureFill = 0.72;  // share of a key's smaller side the picture fills

std::vector<GridTrack> Percents(std::initializer_list<double> values) {
  std::vector<GridTrack> tracks;
  for (double v : values) tracks.push_back(GridTrack::Percent(v));
  return tracks;
}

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

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      FPrompts(qx::app::DialogPrompts()),
      FSaveFileName(QStringLiteral("NoName.bmp")) {
  setObjectName(QStringLiteral("MainForm"));
  setFont(qx::app::PanelFont(qx::app::kTextPixels));
  setWindowIcon(qx::app::AppIcon());
  createMenus();
  createPanel();
  createStatusBar();
  createShortcuts();
  connectHandlers();
  EnablePictureExports();
  ApplyLanguage(InterfaceLanguage::English);
  FormCreate();
}

TMainForm::~TMainForm() {
  // The drawing control finalises when it is destroyed, after this object's members;
  // finalise it now, while the renderer still exists, and hear no more from it.
  DXDraw->Finalize();
  disconnect(DXDraw, nullptr, this, nullptr);
  // Children go after this object's members: the window places no mark from here on.
  for (QWidget* mark : FStatusMarks) mark->removeEventFilter(this);
  FStatusPanels[kConnectionPanel]->removeEventFilter(this);
}

// ---- construction -------------------------------------------------------------------

void TMainForm::createMenus() {
  menuBar()->setObjectName(QStringLiteral("MainMenu"));
  FileMenu = menuBar()->addMenu(QString());
  FileMenu->setObjectName(QStringLiteral("FileMenu"));
  SaveMenu = FileMenu->addAction(MenuIcon(KeyPicture::SaveFloppy), QString());
  SaveMenu->setObjectName(QStringLiteral("SaveMenu"));
  SnapshotMenu = FileMenu->addAction(QString());
  SnapshotMenu->setObjectName(QStringLiteral("SnapshotMenu"));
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
  InglishMenu = InterfaceMenu->addAction(QStringLiteral("Inglish"));
  InglishMenu->setObjectName(QStringLiteral("InglishMenu"));
  InglishMenu->setCheckable(true);
  RussainMenu = InterfaceMenu->addAction(QStringLiteral("Russain"));
  RussainMenu->setObjectName(QStringLiteral("RussainMenu"));
  RussainMenu->setCheckable(true);

  HelpMenu = menuBar()->addMenu(QString());
  HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
  KeyboardMapMenu = HelpMenu->addAction(QString());
  KeyboardMapMenu->setObjectName(QStringLiteral("KeyboardMapMenu"));
  ManualMenu = HelpMenu->addAction(QString());
  ManualMenu->setObjectName(QStringLiteral("ManualMenu"));
  HelpMenu->addSeparator();
  AboutMenu = HelpMenu->addAction(QString());
  AboutMenu->setObjectName(QStringLiteral("AboutMenu"));

  qx::app::ReleaseKeyboardWhenMenusClose(*menuBar());

  CopyPopupMenu = new QMenu(this);
  CopyPopupMenu->setObjectName(QStringLiteral("CopyPopupMenu"));
  CopyToClipBoard = CopyPopupMenu->addAction(kCopyCaption);
  CopyToClipBoard->setObjectName(QStringLiteral("CopyToClipBoard"));
  CopyPopupMenu->setDefaultAction(CopyToClipBoard);
}

void TMainForm::createPanel() {
  auto* client = new QWidget(this);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  MainGridPanel = new QWidget(client);
  MainGridPanel->setObjectName(QStringLiteral("MainGridPanel"));
  auto* grid = new PercentGridLayout(Percents({15.00, 63.00, 22.00}), Percents({84.63, 15.37}), MainGridPanel);
  grid->addWidget(createModeKeys(), 0, 0);
  grid->addWidget(createVideoPanel(), 0, 1);
  grid->addWidget(createNavigationKeys(), 0, 2);
  grid->addWidget(createBottomKeys(), 1, 0, 1, 3);
  column->addWidget(MainGridPanel, 1);
  column->addWidget(createToolBar());
  setCentralWidget(client);
}

QPushButton* TMainForm::makeKey(const char* name, QWidget* parent) {
  auto* key = new QPushButton(parent);
  key->setObjectName(QString::fromLatin1(name));
  // The grid decides the size; the key neither asks for nor insists on one.
  key->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  key->setMinimumSize(0, 0);
  return key;
}

QLabel* TMainForm::makeLabel(const char* name, Qt::Alignment alignment, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(qx::app::PanelFont(qx::app::kTextPixels, true));
  label->setAlignment(alignment);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  return label;
}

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
  grid->addWidget(Calibration_Label, 1, 0, 1, 3);
  grid->addWidget(Test_Label, 4, 0, 1, 3);
  grid->addWidget(Memory_Label, 7, 0, 1, 3);
  grid->addWidget(Help_Label, 10, 0, 1, 3);
  createInstrumentKeys(qx::app::KeyGroup::ModeKeys, GridPanel1, grid);
  return GridPanel1;
}

QWidget* TMainForm::createNavigationKeys() {
  GridPanel2 = new QWidget(MainGridPanel);
  GridPanel2->setObjectName(QStringLiteral("GridPanel2"));
  auto* grid = new PercentGridLayout(
      Percents({4.00, 21.98, 21.98, 4.08, 21.98, 21.98, 4.00}),
      Percents({4.61, 7.26, 13.64, 2.00, 13.64, 2.00, 13.65, 2.00, 13.66, 2.00, 13.66, 7.27, 4.61}), GridPanel2);
  Escape_Label = makeLabel("Escape_Label", Qt::AlignLeft | Qt::AlignVCenter, GridPanel2);
  Enter_Label = makeLabel("Enter_Label", Qt::AlignLeft | Qt::AlignVCenter, GridPanel2);
  grid->addWidget(Escape_Label, 1, 1, 1, 4);
  grid->addWidget(Enter_Label, 11, 2, 1, 4);
  createInstrumentKeys(qx::app::KeyGroup::NavigationKeys, GridPanel2, grid);
  return GridPanel2;
}

QWidget* TMainForm::createBottomKeys() {
  BottomGridPanel = new QWidget(MainGridPanel);
  BottomGridPanel->setObjectName(QStringLiteral("BottomGridPanel"));
  auto* grid = new PercentGridLayout(
      Percents({12.10, 8.22, 1.56, 11.40, 1.54, 11.24, 1.52, 11.09, 1.50, 10.97, 1.49, 8.21, 19.15}),
      Percents({11.26, 67.65, 21.08}), BottomGridPanel);
  createInstrumentKeys(qx::app::KeyGroup::BottomRow, BottomGridPanel, grid);
  return BottomGridPanel;
}

void TMainForm::createInstrumentKeys(qx::app::KeyGroup group, QWidget* parent, PercentGridLayout* grid) {
  for (const qx::app::PanelKey& row : qx::app::kPanelKeys) {
    if (row.group != group) continue;
    QPushButton* key = makeKey(row.control, parent);
    grid->addWidget(key, row.place.row, row.place.column, row.place.rowSpan, row.place.columnSpan);
    switch (row.face) {
      case qx::app::KeyFace::Picture:
        PictureFitter::Attach(key, row.picture, kKeyPictureFill);
        break;
      case qx::app::KeyFace::HelpCaption: {
        key->setText(QString::fromLatin1(row.caption));
        key->setFont(qx::app::PanelFont(qx::app::kHelpKeyPixels, true));
        QPalette help = key->palette();
        help.setColor(QPalette::ButtonText, qx::app::kHelpKeyColour);
        key->setPalette(help);
        break;
      }
      case qx::app::KeyFace::FunctionCaption: {
        key->setText(QString::fromLatin1(row.caption));
        key->setFont(qx::app::PanelFont(qx::app::kFunctionKeyPixels, true));
        QPalette palette = key->palette();
        palette.setColor(QPalette::ButtonText, palette.color(QPalette::Highlight));
        key->setPalette(palette);
        break;
      }
    }
    const std::uint16_t keyBit = row.key().bit;
    connect(key, &QPushButton::clicked, this, [this, key, keyBit] { InstrumentKeyClick(key, keyBit); });
    FInstrumentKeys.push_back(key);
  }
}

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
  DXDraw->setContextMenuPolicy(Qt::CustomContextMenu);
  grid->addWidget(DXDraw, 1, 1);
  return VideoGridPanel;
}

QFrame* TMainForm::createToolBar() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setFixedHeight(kToolBarHeight);
  Panel1->setAutoFillBackground(true);
  QPalette palette = Panel1->palette();
  palette.setColor(QPalette::Window, qx::app::kToolBarColour);
  Panel1->setPalette(palette);

  ReStartSpeedButton = MakeSpeedButton("ReStartSpeedButton", QStringLiteral("Restart"), {12, 5, 25, 24}, Panel1);
  UnLocButtomsSpeedButton = MakeSpeedButton("UnLocButtomsSpeedButton", QStringLiteral("Lock device buttoms"),
                                            {53, 6, 27, 24}, Panel1);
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
  DrawCheckBox->setChecked(true);
  connect(DrawCheckBox, &QCheckBox::toggled, this, &TMainForm::DynamicViewChanged);
  return Panel1;
}

void TMainForm::createStatusBar() {
  FooterStatusBar = new QStatusBar(this);
  // The border sizes the window; a grip beside the three fixed panels would make the bar
  // wider than the window that shows the picture at its own size.
  FooterStatusBar->setSizeGripEnabled(false);
  FooterStatusBar->setObjectName(QStringLiteral("FooterStatusBar"));
  FooterStatusBar->setFixedHeight(kStatusBarHeight);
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

void TMainForm::createShortcuts() {
  // Bound in the table's order; each key names its PC keys in its tool tip.
  std::size_t index = 0;
  for (const qx::app::PanelKey& row : qx::app::kPanelKeys) {
    QPushButton* key = FInstrumentKeys[index++];
    const QList<QKeySequence> pcKeys = qx::app::PcKeysOf(row);
    if (!pcKeys.isEmpty()) qx::app::BindPanelKeys(this, key, pcKeys);
  }

  // F10 opens the menu bar, as on other desktop programs; F1 to F4 are the instrument's.
  auto* openMenus = new QShortcut(QKeySequence(Qt::Key_F10), this);
  openMenus->setObjectName(QStringLiteral("OpenMenusShortcut"));
  openMenus->setContext(Qt::WindowShortcut);
  connect(openMenus, &QShortcut::activated, this, [this] {
    menuBar()->setActiveAction(FileMenu->menuAction());
    // With its first entry selected, like a menu opened from the keyboard elsewhere.
    SelectFirstEntry(FileMenu);
  });

  // Alt and a menu's first letter open it. The captions carry no mnemonic marks (they are
  // the panel's own texts, the same in every style), so the keys are bound here, by the
  // English letters in both languages. An open menu keeps every key, Escape included,
  // from the instrument.
  const std::pair<Qt::Key, QMenu*> menuKeys[] = {
      {Qt::Key_F, FileMenu}, {Qt::Key_V, ViewMenu}, {Qt::Key_I, InterfaceMenu}, {Qt::Key_H, HelpMenu}};
  for (const auto& [letter, menu] : menuKeys) {
    auto* openMenu = new QShortcut(QKeySequence(Qt::ALT | letter), this);
    openMenu->setContext(Qt::WindowShortcut);
    QMenu* opened = menu;
    connect(openMenu, &QShortcut::activated, this, [this, opened] {
      menuBar()->setActiveAction(opened->menuAction());
      SelectFirstEntry(opened);
    });
  }
}

void TMainForm::SelectFirstEntry(QMenu* menu) {
  // The first that can be chosen: Save waits for a picture.
  for (QAction* entry : menu->actions()) {
    if (entry->isEnabled() && !entry->isSeparator() && entry->isVisible()) {
      menu->setActiveAction(entry);
      return;
    }
  }
}

void TMainForm::PressKeysFrom(QWidget* window) {
  std::size_t index = 0;
  for (const qx::app::PanelKey& row : qx::app::kPanelKeys) {
    QPushButton* key = FInstrumentKeys[index++];
    const QList<QKeySequence> pcKeys = qx::app::PcKeysOf(row);
    if (!pcKeys.isEmpty()) qx::app::ForwardPanelKeys(window, key, pcKeys);
  }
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
  connect(KeyboardMapMenu, &QAction::triggered, this, &TMainForm::KeyboardMapMenuClick);
  connect(ManualMenu, &QAction::triggered, this, &TMainForm::ManualMenuClick);
  connect(AboutMenu, &QAction::triggered, this, &TMainForm::AboutMenuClick);
  connect(DXDraw, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { CopyPopupMenu->popup(DXDraw->mapToGlobal(at)); });

  connect(DXDraw, &TDXDraw::OnInitialize, this, &TMainForm::DXDrawInitialize);
  connect(DXDraw, &TDXDraw::OnFinalize, this, &TMainForm::DXDrawFinalize);
  connect(DXDraw, &TDXDraw::OnResize, this, &TMainForm::DXDrawResize);
  connect(DXDraw, &TDXDraw::OnFirstPicture, this, &TMainForm::EnablePictureExports);

  connect(ReStartSpeedButton, &QToolButton::clicked, this, &TMainForm::ReStartSpeedButtonClick);
  connect(UnLocButtomsSpeedButton, &QToolButton::clicked, this, &TMainForm::UnLocButtomsSpeedButtonClick);
  connect(ScreenClearSpeedButton, &QToolButton::clicked, this, &TMainForm::ScreenClearSpeedButtonClick);
  connect(USB_Events_BitBtn, &QPushButton::clicked, this, &TMainForm::USB_Events_BitBtnClick);
}

// ---- public API -----------------------------------------------------------------------

void TMainForm::SetSavePrompts(qx::app::SavePrompts prompts) { FPrompts = std::move(prompts); }

void TMainForm::DrawVideoData(std::span<const std::uint8_t> inData) {
  if (!DrawCheckBox->isChecked()) return;
  FRenderer.DrawVideoData(inData, *DXDraw);
}

void TMainForm::SetStatusText(int panel, const QString& text) {
  if (panel >= 0 && panel < 3) FStatusPanels[panel]->setText(text);
}

QString TMainForm::StatusText(int panel) const {
  return panel >= 0 && panel < 3 ? FStatusPanels[panel]->text() : QString();
}

QImage TMainForm::ExportedPicture() const {
  // Exactly the pixels on show: taking the back buffer instead would differ from the
  // window whenever a screen was copied but not presented.
  return DXDraw->ShownPicture();
}

// ---- lifecycle --------------------------------------------------------------------------

void TMainForm::FormCreate() { ScaleMenu_one_at_oneClick(); }

void TMainForm::FormClose() { emit FormClosing(); }

void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

void TMainForm::ExitMenuClick() { close(); }

void TMainForm::USB_Events_BitBtnClick() { emit LinkWindowRequested(); }

// ---- drawing control ----------------------------------------------------------------------

void TMainForm::DXDrawInitialize() { FRenderer.DXDrawInitialize(*DXDraw); }

void TMainForm::DXDrawFinalize() { FRenderer.DXDrawFinalize(); }

// A resize changes only how the picture is stretched, which the control does itself.
// Initialising anew here would trade the picture on show for a black one until the next
// screen, and for good while "Dinamic View" is unchecked.
void TMainForm::DXDrawResize() {}

// ---- language ---------------------------------------------------------------------------

void TMainForm::InglishMenuClick() { ApplyLanguage(InterfaceLanguage::English); }

void TMainForm::RussainMenuClick() { ApplyLanguage(InterfaceLanguage::Russian); }

void TMainForm::ShowInLanguage(InterfaceLanguage language) {
  if (language == InterfaceLanguage::Russian) RussainMenuClick();
  else InglishMenuClick();
}

void TMainForm::ApplyLanguage(InterfaceLanguage language) {
  qx::app::SwitchInterfaceLanguage(language);
  // Qt tells every window from the event loop. This one, with what the add-ons keep in it,
  // switches before the click returns: what is measured next (a scale's fit) measures the
  // new texts, and a click on the active language sets its mark again.
  QEvent change(QEvent::LanguageChange);
  QCoreApplication::sendEvent(this, &change);
}

void TMainForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) RetranslateUi();
  QMainWindow::changeEvent(event);
}

void TMainForm::RetranslateUi() {
  using qx::app::InterfaceText;
  // Marks first, then the sixteen texts in the order the panel has always set them, then
  // the program's own.
  const bool english = qx::app::CurrentInterfaceLanguage() == InterfaceLanguage::English;
  InglishMenu->setChecked(english);
  RussainMenu->setChecked(!english);
  FFullCaption = InterfaceText("QX4470 Ultrasonic Flow Detector - USB Virtual Device");
  FitCaption();
  FileMenu->setTitle(InterfaceText("File"));
  SaveMenu->setText(InterfaceText("Save"));
  ExitMenu->setText(InterfaceText("Exit"));
  ViewMenu->setTitle(InterfaceText("View"));
  InterfaceMenu->setTitle(InterfaceText("Interface"));
  ScaleMenu_one_at_one->setText(InterfaceText("Scale 1:1"));
  ScaleMenu_two_at_one->setText(InterfaceText("Scale 2:1"));
  USB_Events_BitBtn->setText(InterfaceText("USB Events"));
  DrawCheckBox->setText(InterfaceText("Dinamic View"));
  // The box keeps its place; it only grows when the substitute font runs wider.
  DrawCheckBox->resize(std::max(kDrawCheckBoxWidth, DrawCheckBox->sizeHint().width()), DrawCheckBox->height());
  PlaceToolBarButtons();
  Calibration_Label->setText(InterfaceText("Calibration"));
  Test_Label->setText(InterfaceText("Test"));
  Memory_Label->setText(InterfaceText("Memory"));
  Help_Label->setText(InterfaceText("Help"));
  Escape_Label->setText(InterfaceText("Escape"));
  Enter_Label->setText(InterfaceText("Enter"));

  SnapshotMenu->setText(InterfaceText("Snapshot"));
  SnapshotFolderMenu->setText(InterfaceText("Snapshot folder..."));
  // "Help" is also the label over the "?" key: one text, one translation.
  HelpMenu->setTitle(InterfaceText("Help"));
  KeyboardMapMenu->setText(InterfaceText("Keyboard map..."));
  ManualMenu->setText(InterfaceText("Manual..."));
  AboutMenu->setText(InterfaceText("About QX4470..."));
  qx::app::RetranslatePanelKeyTips(this);
}

// ---- scale --------------------------------------------------------------------------------

void TMainForm::ScaleMenu_one_at_oneClick() { ApplyScale(1, ScaleMenu_one_at_one, ScaleMenu_two_at_one); }

void TMainForm::ScaleMenu_two_at_oneClick() { ApplyScale(2, ScaleMenu_two_at_one, ScaleMenu_one_at_one); }

void TMainForm::ShowAtScale(int factor) {
  if (factor == 2) ScaleMenu_two_at_oneClick();
  else ScaleMenu_one_at_oneClick();
}

void TMainForm::ApplyScale(int factor, QAction* marked, QAction* unmarked) {
  const int previous = FScaleFactor;
  FScaleFactor = factor;
  if (!FitPictureToScale()) {
    // Larger than the screen's work area: part of the picture or the keys would be out of
    // reach. The scale stays as it was, and the status bar says why.
    FScaleFactor = previous;
    marked->setChecked(false);  // the entry checked itself when chosen
    const QSize area = screen() ? screen()->availableGeometry().size() : QSize();
    statusBar()->showMessage(qx::app::InterfaceText("Scale %1:1 does not fit the screen (%2 x %3): kept %4:1")
                                 .arg(factor)
                                 .arg(area.width())
                                 .arg(area.height())
                                 .arg(previous),
                             kScaleMessageMs);
    return;
  }
  if (isVisible()) KeepOnScreen();
  // The resize events of the sizes passed through may come after the marks: FormResize
  // knows them (FSizesOnTheWay) and leaves the marks alone.
  SetScaleMarks(marked, unmarked);
}

bool TMainForm::FitPictureToScale() {
  // The smallest size at which the panel still holds is the one that shows the picture
  // at its own size; Scale 1:1 finds it anew, as fonts may have changed since.
  if (FScaleFactor == 1) setMinimumSize(0, 0);
  FSizesOnTheWay.clear();
  bool fits = true;
  qx::app::FitWidgetSize(this, centralWidget(), DXDraw, kPictureOneToOne * FScaleFactor,
                         [this, &fits](QSize clientSize) {
                           // 1:1 is the smallest the window gets: it is taken whatever the screen.
                           if (FScaleFactor > 1 && !FitsTheWorkArea(clientSize)) {
                             fits = false;
                             return;
                           }
                           FRequestedClientSize = clientSize;
                           FSizesOnTheWay.append(clientSize);
                           resize(clientSize);
                         });
  FRequestedClientSize = size();
  if (FScaleFactor == 1) setMinimumSize(size());
  return fits;
}

bool TMainForm::FitsTheWorkArea(QSize clientSize) const {
  const QScreen* where = screen();
  if (!where) return true;
  // The window manager's frame counts too; before the first show it is not known yet.
  const QSize frame = isVisible() ? qx::app::CurrentFrame(*this).size() - size() : QSize(0, 0);
  const QSize area = where->availableGeometry().size();
  const QSize needed = clientSize + frame;
  return needed.width() <= area.width() && needed.height() <= area.height();
}

void TMainForm::KeepOnScreen() {
  const QScreen* where = screen();
  if (!where) return;
  const QRect frame = qx::app::CurrentFrame(*this);
  const QPoint corner = qx::app::MovedInside(frame, where->availableGeometry());
  if (corner != frame.topLeft()) qx::app::MoveFrameTo(*this, corner);
}

void TMainForm::SetScaleMarks(QAction* marked, QAction* unmarked) {
  unmarked->setChecked(false);
  marked->setChecked(true);
  // The marked scale is also the menu's default item, shown bold.
  ViewMenu->setDefaultAction(marked);
}

void TMainForm::FormResize() {
  // A resize to the size a scale entry asked for is that entry's own (the window
  // manager may report it late); every other size clears both marks.
  if (size() == FRequestedClientSize) {
    FSizesOnTheWay.clear();  // arrived: what was on the way is behind it
    return;
  }
  if (FSizesOnTheWay.contains(size())) return;
  ScaleMenu_one_at_one->setChecked(false);
  ScaleMenu_two_at_one->setChecked(false);
  ViewMenu->setDefaultAction(nullptr);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
  FitCaption();
}

void TMainForm::FitCaption() {
  // The title bar's icon and buttons take about this much of the window's width.
  constexpr int kTitleBarReserve = 112;
  setWindowTitle(qx::app::CaptionCutAtAWord(FFullCaption, QFontMetrics(qx::app::TitleBarFont(font())),
                                            width() - kTitleBarReserve));
}

void TMainForm::showEvent(QShowEvent* event) {
  if (!FShownOnce) {
    FShownOnce = true;
    // The children have their real fonts and sizes now, before the window is on screen:
    // the marked scale fits the picture once more, so the user never sees a wrong size.
    if (ScaleMenu_one_at_one->isChecked() || ScaleMenu_two_at_one->isChecked()) FitPictureToScale();
    // Where it was left, if that is on a screen still; else centred on the work area.
    // Later scale changes keep the corner.
    if (FFirstPlace && qx::app::FitsOnAScreen(QRect(*FFirstPlace, frameGeometry().size().expandedTo(size())))) {
      move(*FFirstPlace);
    } else if (QScreen* where = screen()) {
      const QRect area = where->availableGeometry();
      QRect frame(QPoint(0, 0), size());
      frame.moveCenter(area.center());
      // A window larger than the area keeps its title bar on the screen.
      move(qx::app::MovedInside(frame, area));
    }
  }
  QMainWindow::showEvent(event);
}

// ---- keys -------------------------------------------------------------------------------------

void TMainForm::SendFromButton(QAbstractButton* button, const std::function<void(qx::CommandTicket busy)>& send) {
  button->setEnabled(false);
  // Enabled again when the last holder lets go, even if the send throws: a key must never
  // stay dead. The button may have gone by then.
  qx::CommandTicket busy(nullptr, [button = QPointer<QAbstractButton>(button)](void*) {
    if (button) button->setEnabled(true);
  });
  send(std::move(busy));
}

void TMainForm::InstrumentKeyClick(QAbstractButton* button, std::uint16_t keyBit) {
  SendFromButton(button, [this, keyBit](qx::CommandTicket busy) { emit KeyPressed(keyBit, std::move(busy)); });
}

void TMainForm::ReStartSpeedButtonClick() {
  SendFromButton(ReStartSpeedButton, [this](qx::CommandTicket busy) { emit RestartPressed(std::move(busy)); });
}

void TMainForm::UnLocButtomsSpeedButtonClick() {
  // The click has already flipped the button: down now means "lock".
  const bool down = UnLocButtomsSpeedButton->isChecked();
  SendFromButton(UnLocButtomsSpeedButton,
                 [this, down](qx::CommandTicket busy) { emit KeyLockPressed(down, std::move(busy)); });
}

// ---- view options and export ---------------------------------------------------------------

void TMainForm::ScreenClearSpeedButtonClick() {
  qx::view::Surface& backBuffer = DXDraw->BackBuffer();
  backBuffer.FillRect(backBuffer.ClientRect(), 0xFFFFFF);
  DXDraw->Flip();
}

qx::app::PictureNotes TMainForm::NotesNow() const {
  qx::app::PictureNotes notes;
  notes.taken = QDateTime::currentDateTime();
  if (FPictureUnit) notes.unit = FPictureUnit();
  const QString version = QCoreApplication::applicationVersion();
  notes.software = QCoreApplication::applicationName() + (version.isEmpty() ? QString() : u' ' + version);
  return notes;
}

bool TMainForm::WritePicture(const QImage& picture, const QString& path, const qx::app::PictureNotes& notes) {
  const qx::app::WriteOutcome outcome = qx::app::WritePicture(picture, path, notes);
  if (!outcome.ok && FPrompts.ShowError) FPrompts.ShowError(this, kErrorCaption, outcome.error);
  return outcome.ok;
}

void TMainForm::EnablePictureExports() {
  const bool picture = DXDraw->HasPicture();
  for (QAction* exporting : {SaveMenu, SnapshotMenu, CopyToClipBoard}) exporting->setEnabled(picture);
}

void TMainForm::SaveMenuClick() {
  if (!DXDraw->HasPicture()) return;  // nothing on show is no picture to write
  // The live picture stands still while the dialog is open, and comes back however the
  // save ends.
  const bool wasDrawing = DrawCheckBox->isChecked();
  DrawCheckBox->setChecked(false);
  const auto restore = qScopeGuard([this, wasDrawing] { DrawCheckBox->setChecked(wasDrawing); });

  const QImage picture = ExportedPicture();
  const qx::app::PictureNotes notes = NotesNow();  // the moment the picture was taken
  if (!FPrompts.AskFileName) return;
  const std::optional<QString> path =
      FPrompts.AskFileName(this, {kSaveDialogTitle, FSaveFileName, QStringLiteral("bmp"), {}});
  if (!path) return;
  FSaveFileName = *path;
  WritePicture(picture, *path, notes);
}

QString TMainForm::SaveFolder() const {
  const QFileInfo last(FSaveFileName);
  return last.isAbsolute() ? last.absolutePath() : QString();
}

void TMainForm::SetSaveFolder(const QString& folder) {
  FSaveFileName = QDir(folder).filePath(QFileInfo(FSaveFileName).fileName());
}

std::optional<QString> TMainForm::SnapshotFolder() {
  if (!FSnapshotFolder && !AskSnapshotFolder()) return std::nullopt;
  return FSnapshotFolder;
}

void TMainForm::SnapshotMenuClick() {
  if (!DXDraw->HasPicture()) return;
  const QImage picture = ExportedPicture();
  const qx::app::PictureNotes notes = NotesNow();
  if (!SnapshotFolder()) return;
  const QString path = qx::app::SnapshotFilePath(QDir(*FSnapshotFolder), QDateTime::currentDateTime());
  if (!WritePicture(picture, path, notes)) return;
  // Tell where it went: a quick snapshot has no dialog that would show it.
  const QString shown = QDir::toNativeSeparators(path);
  statusBar()->showMessage(qx::app::InterfaceText("Snapshot saved: %1").arg(shown), kSnapshotMessageMs);
  emit Notice(qx::app::InterfaceText("Snapshot: %1").arg(shown));
}

void TMainForm::SnapshotFolderMenuClick() { AskSnapshotFolder(); }

bool TMainForm::AskSnapshotFolder() {
  if (!FPrompts.AskFolder) return false;
  const std::optional<QString> folder = FPrompts.AskFolder(this, FSnapshotFolder.value_or(QString()));
  if (!folder) return false;
  FSnapshotFolder = folder;
  return true;
}

void TMainForm::CopyToClipBoardClick() {
  if (DXDraw->HasPicture()) QGuiApplication::clipboard()->setImage(ExportedPicture());
}

// ---- help -----------------------------------------------------------------------------------

void TMainForm::ShowHelpBox(const QString& title, const QString& html, const QString& name, const QPixmap& icon) {
  QMessageBox box(QMessageBox::NoIcon, title, html, QMessageBox::Ok, this);
  box.setObjectName(name);
  box.setTextFormat(Qt::RichText);
  if (!icon.isNull()) box.setIconPixmap(icon);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

void TMainForm::KeyboardMapMenuClick() {
  std::vector<qx::app::WindowKeyLine> addOnKeys;
  for (const QPointer<QAction>& action : FKeyboardMapActions) {
    // An add-on that went took its action, and its line, with it.
    if (!action || action->shortcut().isEmpty()) continue;
    // A menu entry's text without its mnemonic's ampersand and the dots of a dialog.
    QString what = action->text().remove(QRegularExpression(QStringLiteral("&(?=.)")));
    if (what.endsWith(QStringLiteral("..."))) what.chop(3);
    addOnKeys.push_back({action->shortcut().toString(QKeySequence::NativeText), what});
  }
  ShowHelpBox(qx::app::InterfaceText("Keyboard map"), qx::app::KeyboardMapHtml(addOnKeys), QStringLiteral("HelpBox"));
}

void TMainForm::ManualMenuClick() { ShowHelpBox(qx::app::InterfaceText("Manual"), qx::app::ManualHtml(), QStringLiteral("HelpBox")); }

void TMainForm::AboutMenuClick() {
  ShowHelpBox(qx::app::InterfaceText("About QX4470"), qx::app::AboutHtml(), QStringLiteral("AboutBox"),
              windowIcon().pixmap(64, 64));
}

// ---- extension points ------------------------------------------------------------------

void TMainForm::AddFileMenuSection(const QList<QAction*>& actions) { FileMenu->insertActions(N1, actions); }

void TMainForm::AddToKeyboardMap(QAction* action) { FKeyboardMapActions.append(action); }

void TMainForm::AddToolBarButton(QAbstractButton* button) {
  button->setParent(Panel1);
  FToolBarButtons.push_back(button);
  PlaceToolBarButtons();
  button->show();
}

void TMainForm::PlaceToolBarButtons() {
  // After "Dinamic View", whose width follows its text in each language.
  constexpr int kGap = 12;
  QRect after = DrawCheckBox->geometry();
  for (QAbstractButton* button : FToolBarButtons) {
    button->setGeometry(after.right() + kGap, after.top(), 27, 24);
    after = button->geometry();
  }
}

void TMainForm::AddStatusMark(QWidget* mark) {
  QLabel* host = FStatusPanels[kConnectionPanel];
  mark->setParent(host);
  FStatusMarks.push_back(mark);
  mark->installEventFilter(this);
  if (FStatusMarks.size() == 1) host->installEventFilter(this);
  PlaceStatusMarks();
}

void TMainForm::PlaceStatusMarks() {
  // The status bar's panels have fixed widths that fill the window: marks sit at the
  // right end of the connection panel, whose text is short, on backgrounds of their own.
  const QWidget* host = FStatusPanels[kConnectionPanel];
  int right = host->width() - 2;
  for (QWidget* mark : FStatusMarks) {
    mark->move(right - mark->width(), (host->height() - mark->height()) / 2);
    mark->raise();
    if (mark->isVisibleTo(host)) right -= mark->width() + 2;
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  const bool placing = event->type() == QEvent::Resize || event->type() == QEvent::Show;
  if (placing && !FStatusMarks.empty() &&
      (watched == FStatusPanels[kConnectionPanel] ||
       std::find(FStatusMarks.begin(), FStatusMarks.end(), watched) != FStatusMarks.end()))
    PlaceStatusMarks();
  return QMainWindow::eventFilter(watched, event);
}
