#pragma once
// The main window: the instrument's front panel. The screen picture sits in the middle,
// the mode keys on the left, Escape, the arrows and Enter on the right, the screen-switch
// keys and F1 to F4 below; a tool bar and a three-panel status bar at the bottom.
//
// Controls and handlers carry the names the panel has always used (Enter_BitBtn,
// Enter_BitBtnClick, ...), as object names too, so they can be found by name.
// The window is thin: layout, pictures, texts, shortcuts and export live in helpers.

#include <QMainWindow>
#include <QSize>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "app/interface_language.h"
#include "app/save_prompts.h"
#include "view/tile_renderer.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QToolButton;
class TDXDraw;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the panel and runs FormCreate (Scale 1:1, centred when first shown).
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // How the main window reaches the link window, which is created after it: the keys
  // call SetQXCommand, closing calls CancelUSBThread, "USB Events" calls ShowLinkWindow.
  // A hook left empty is skipped.
  struct LinkHooks {
    std::function<void(std::uint16_t command, std::uint16_t data)> SetQXCommand;
    std::function<void()> CancelUSBThread;
    std::function<void()> ShowLinkWindow;
    // A plain line in the link window's log.
    std::function<void(const QString& line)> AddPlainLine;
  };
  void SetLinkHooks(LinkHooks hooks);

  // One streamed screen: nothing while "Dinamic View" is unchecked, else the renderer.
  void DrawVideoData(std::span<const std::uint8_t> inData);

  // Status bar panels 0 (connection), 1 (data rate) and 2 (frame rate); others ignored.
  void SetStatusText(int panel, const QString& text);
  QString StatusText(int panel) const;

  // The dialogs of Save and Snapshot and the error box; the real ones by default.
  void SetSavePrompts(qx::app::SavePrompts prompts);

  qx::app::InterfaceLanguage Language() const { return FLanguage; }
  // The file name the save dialog proposes next.
  QString SaveFileName() const { return FSaveFileName; }
  // The picture Save and Copy export: the back buffer stretched to the drawing control.
  QImage ExportedPicture() const;
  // The folder of snapshots and recordings: asked for once, then kept. Nothing when the
  // user cancels.
  std::optional<QString> SnapshotFolder();

 public slots:
  void FormCreate();
  void FormResize();
  void ExitMenuClick();
  void USB_Events_BitBtnClick();
  void InglishMenuClick();
  void RussainMenuClick();

  void DXDrawInitialize();
  void DXDrawFinalize();
  void DXDrawResize();

  void ScaleMenu_one_at_oneClick();
  void ScaleMenu_two_at_oneClick();
  void ScreenClearSpeedButtonClick();
  void SaveMenuClick();
  void CopyToClipBoardClick();
  void SnapshotMenuClick();
  void SnapshotFolderMenuClick();

  void Enter_BitBtnClick();
  void F4_BitBtnClick();
  void Down_BitBtnClick();
  void Left_BitBtnClick();
  void Up_BitBtnClick();
  void Right_BitBtnClick();
  void RightSCR_BitBtnClick();
  void F2_BitBtnClick();
  void F1_BitBtnClick();
  void LeftScr_BitBtnClick();
  void Calibration_BitBtnClick();
  void Programms_BitBtnClick();
  void Memory_BitBtnClick();
  void Test_BitBtnClick();
  void F3_BitBtnClick();
  void Escape_BitBtnClick();
  void ReStartSpeedButtonClick();
  void UnLocButtomsSpeedButtonClick();

 signals:
  // After every switch of the interface language, for texts kept outside this window.
  void LanguageChanged(qx::app::InterfaceLanguage language);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void createMenus();
  void createPanel();
  QWidget* createModeKeys();
  QWidget* createNavigationKeys();
  QWidget* createBottomKeys();
  QFrame* createVideoPanel();
  QFrame* createToolBar();
  void createStatusBar();
  void createShortcuts();
  void connectHandlers();

  QPushButton* makeKey(const char* name, QWidget* parent);
  QLabel* makeLabel(const char* name, Qt::Alignment alignment, QWidget* parent);
  void FormClose();

  void SendFromButton(QAbstractButton* button, std::uint16_t command, std::uint16_t data);
  void ApplyLanguage(qx::app::InterfaceLanguage language);
  void SetSwitchedText(qx::app::TextTarget target, const QString& text);
  void RetranslateAddedTexts();
  void ApplyScale(int factor, QAction* marked, QAction* unmarked);
  void FitPictureToScale();
  void KeepOnScreen();
  bool AskSnapshotFolder();
  void SetScaleMarks(QAction* marked, QAction* unmarked);
  bool WritePicture(const QImage& picture, const QString& path);

 public:
  // The controls, named as on the panel.
  QMenu* FileMenu = nullptr;
  QAction* SaveMenu = nullptr;
  QAction* SnapshotMenu = nullptr;
  QAction* SnapshotFolderMenu = nullptr;
  QAction* N1 = nullptr;
  QAction* ExitMenu = nullptr;
  QMenu* ViewMenu = nullptr;
  QAction* ScaleMenu_one_at_one = nullptr;
  QAction* ScaleMenu_two_at_one = nullptr;
  QMenu* InterfaceMenu = nullptr;
  QAction* InglishMenu = nullptr;
  QAction* RussainMenu = nullptr;
  QMenu* CopyPopupMenu = nullptr;
  QAction* CopyToClipBoard = nullptr;

  QWidget* MainGridPanel = nullptr;
  QWidget* GridPanel1 = nullptr;
  QWidget* GridPanel2 = nullptr;
  QWidget* BottomGridPanel = nullptr;
  QFrame* VideoGridPanel = nullptr;
  TDXDraw* DXDraw = nullptr;

  QLabel* Calibration_Label = nullptr;
  QLabel* Test_Label = nullptr;
  QLabel* Memory_Label = nullptr;
  QLabel* Help_Label = nullptr;
  QLabel* Escape_Label = nullptr;
  QLabel* Enter_Label = nullptr;

  QPushButton* Programms_BitBtn = nullptr;
  QPushButton* Calibration_BitBtn = nullptr;
  QPushButton* Test_BitBtn = nullptr;
  QPushButton* Memory_BitBtn = nullptr;
  QPushButton* Escape_BitBtn = nullptr;
  QPushButton* Up_BitBtn = nullptr;
  QPushButton* Left_BitBtn = nullptr;
  QPushButton* Right_BitBtn = nullptr;
  QPushButton* Down_BitBtn = nullptr;
  QPushButton* Enter_BitBtn = nullptr;
  QPushButton* LeftScr_BitBtn = nullptr;
  QPushButton* F1_BitBtn = nullptr;
  QPushButton* F2_BitBtn = nullptr;
  QPushButton* F3_BitBtn = nullptr;
  QPushButton* F4_BitBtn = nullptr;
  QPushButton* RightSCR_BitBtn = nullptr;

  QFrame* Panel1 = nullptr;
  QToolButton* ReStartSpeedButton = nullptr;
  QToolButton* UnLocButtomsSpeedButton = nullptr;
  QToolButton* ScreenClearSpeedButton = nullptr;
  QPushButton* USB_Events_BitBtn = nullptr;
  QCheckBox* DrawCheckBox = nullptr;

  QStatusBar* FooterStatusBar = nullptr;

 private:
  LinkHooks FHooks;
  qx::app::SavePrompts FPrompts;
  qx::view::TileRenderer FRenderer;
  QLabel* FStatusPanels[3] = {};
  qx::app::InterfaceLanguage FLanguage = qx::app::InterfaceLanguage::English;
  QString FSaveFileName;
  std::optional<QString> FSnapshotFolder;

  // Scale: the factor last chosen, and the client size that shows the picture at it. A
  // resize to exactly that size is the scale's own, not the user's.
  int FScaleFactor = 1;
  QSize FRequestedClientSize;
  bool FShownOnce = false;
};
