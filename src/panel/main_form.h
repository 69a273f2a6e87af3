#pragma once
// The main window: the instrument's front panel. The screen picture sits in the middle,
// the mode keys on the left, Escape, the arrows and Enter on the right, the screen-switch
// keys and F1 to F4 below; a tool bar and a three-panel status bar at the bottom.
//
// The window knows no link: it draws the screens it is given, shows the status texts it
// is given, and says what the operator asked for through its signals (a key, the restart,
// the key lock, the "USB events" window, closing). Add-ons (recording, export) join it
// through its extension points: a section of the File menu, a button on the tool bar and
// a mark in the status bar. Controls carry the names the panel has always used
// (Enter_BitBtn, DrawCheckBox, ...) as object names; they are the window's own.

#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "link/command_ticket.h"
#include "panel/instrument_keys.h"
#include "panel/picture_export.h"
#include "ui/interface_language.h"
#include "ui/save_prompts.h"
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

namespace qx::app {
class PercentGridLayout;
}

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the panel and runs FormCreate (Scale 1:1, centred when first shown).
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // One streamed screen: nothing while "Dinamic View" is unchecked, else the renderer.
  void DrawVideoData(std::span<const std::uint8_t> inData);

  // Status bar panels 0 (connection), 1 (data rate) and 2 (frame rate); others ignored.
  void SetStatusText(int panel, const QString& text);
  QString StatusText(int panel) const;

  // The dialogs of Save and Snapshot and the error box; the real ones by default.
  void SetSavePrompts(qx::app::SavePrompts prompts);

  // The unit a written picture names as its source (the unit list's text); none at first.
  void SetPictureUnit(std::function<QString()> unit) { FPictureUnit = std::move(unit); }

  // The window's caption in the interface language; its title bar shows it whole, or cut
  // after a whole word when the bar has no room for it.
  QString Caption() const { return FFullCaption; }

  // The file name the save dialog proposes next.
  QString SaveFileName() const { return FSaveFileName; }
  // The folder of the last Save (empty before the first); a folder set here is where the
  // save dialog starts, with the name it proposes.
  QString SaveFolder() const;
  void SetSaveFolder(const QString& folder);
  // The snapshot folder once known; setting it spares the question at the first snapshot.
  std::optional<QString> KnownSnapshotFolder() const { return FSnapshotFolder; }
  void SetSnapshotFolder(const QString& folder) { FSnapshotFolder = folder; }
  // The scale last chosen (1 or 2), marked or not.
  int ChosenScale() const { return FScaleFactor; }
  // Where the window's frame goes when first shown (its top left), instead of the centre
  // of the screen: taken only when the whole window is then on a screen.
  void SetFirstPlace(QPoint frameTopLeft) { FFirstPlace = frameTopLeft; }
  // The picture Save, Snapshot and Copy export: what the drawing control shows.
  QImage ExportedPicture() const;
  // The folder of snapshots and recordings: asked for once, then kept. Nothing when the
  // user cancels.
  std::optional<QString> SnapshotFolder();
  // The drawing control that shows the picture, for what marks the picture.
  TDXDraw& DrawingControl() const { return *DXDraw; }

  // The instrument's PC keys also work while `window` (another window of the program) has
  // the keyboard; a key that the focused control uses itself (an arrow in a text) stays
  // with it.
  void PressKeysFrom(QWidget* window);

  // The language and the scale (1 or 2) a start asks for, as their menu entries choose them.
  void ShowInLanguage(qx::app::InterfaceLanguage language);
  void ShowAtScale(int factor);

  // ---- extension points for add-ons ----
  // Entries of the File menu, as a section above Exit, after the sections added before.
  void AddFileMenuSection(const QList<QAction*>& actions);
  // A button on the tool bar, after "Dinamic View" and the buttons added before; the
  // window places it and keeps it there when the texts change.
  void AddToolBarButton(QAbstractButton* button);
  // A mark at the right end of the status bar's connection panel, kept there on every
  // resize of the panel or the mark; the add-on shows and hides it.
  void AddStatusMark(QWidget* mark);
  // An entry of the Help menu's keyboard map for `action`'s shortcut, after the window's
  // own keys: the shortcut and the action's text as they are when the map is shown (so
  // in the language of the moment, and the state the action says).
  void AddToKeyboardMap(QAction* action);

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
  // Save, Snapshot and Copy are there once a picture is: never a picture of nothing.
  void EnablePictureExports();

  void ReStartSpeedButtonClick();
  void UnLocButtomsSpeedButtonClick();

  // Help: the keyboard map, where the manual is, and About (modal boxes).
  void KeyboardMapMenuClick();
  void ManualMenuClick();
  void AboutMenuClick();

 signals:
  // The operator pressed one of the instrument's keys (its key bit). Emitted while the
  // key is disabled; it is enabled again when the last copy of `busy` is let go of (on
  // the main thread): a receiver that keeps it until its send has ended keeps the key
  // dead until then, and without one the key is usable again when the signal returns.
  void KeyPressed(std::uint16_t keyBit, qx::CommandTicket busy);
  // The tool bar's restart and key lock (locked: the toggle has just gone down), alike.
  void RestartPressed(qx::CommandTicket busy);
  void KeyLockPressed(bool locked, qx::CommandTicket busy);
  // "USB Events" was pressed.
  void LinkWindowRequested();
  // The window is closing (close box or File, Exit).
  void FormClosing();
  // A plain line for the link window's log (where a snapshot went).
  void Notice(const QString& line);
  // "Dinamic View" was ticked (true: the picture follows the unit) or unticked (it holds).
  void DynamicViewChanged(bool following);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createMenus();
  void createPanel();
  QWidget* createModeKeys();
  QWidget* createNavigationKeys();
  QWidget* createBottomKeys();
  void createInstrumentKeys(qx::app::KeyGroup group, QWidget* parent, qx::app::PercentGridLayout* grid);
  QFrame* createVideoPanel();
  QFrame* createToolBar();
  void createStatusBar();
  void createShortcuts();
  static void SelectFirstEntry(QMenu* menu);
  void connectHandlers();

  QPushButton* makeKey(const char* name, QWidget* parent);
  QLabel* makeLabel(const char* name, Qt::Alignment alignment, QWidget* parent);
  void FormClose();

  void InstrumentKeyClick(QAbstractButton* button, std::uint16_t keyBit);
  void SendFromButton(QAbstractButton* button, const std::function<void(qx::CommandTicket busy)>& send);
  void ApplyLanguage(qx::app::InterfaceLanguage language);
  void RetranslateUi();
  void ApplyScale(int factor, QAction* marked, QAction* unmarked);
  // False (and nothing resized) when the scale's size does not fit the screen's work area.
  bool FitPictureToScale();
  bool FitsTheWorkArea(QSize clientSize) const;
  void KeepOnScreen();
  bool AskSnapshotFolder();
  void SetScaleMarks(QAction* marked, QAction* unmarked);
  qx::app::PictureNotes NotesNow() const;
  bool WritePicture(const QImage& picture, const QString& path, const qx::app::PictureNotes& notes);
  void PlaceToolBarButtons();
  // A box of text in front of the window; `name` is its object name.
  void ShowHelpBox(const QString& title, const QString& html, const QString& name, const QPixmap& icon = {});
  // The caption, cut after a whole word when the title bar has no room for all of it.
  void FitCaption();
  void PlaceStatusMarks();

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
  QMenu* HelpMenu = nullptr;
  QAction* KeyboardMapMenu = nullptr;
  QAction* ManualMenu = nullptr;
  QAction* AboutMenu = nullptr;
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

  // The instrument's keys, in the order of kPanelKeys.
  std::vector<QPushButton*> FInstrumentKeys;

  QFrame* Panel1 = nullptr;
  QToolButton* ReStartSpeedButton = nullptr;
  QToolButton* UnLocButtomsSpeedButton = nullptr;
  QToolButton* ScreenClearSpeedButton = nullptr;
  QPushButton* USB_Events_BitBtn = nullptr;
  QCheckBox* DrawCheckBox = nullptr;

  QStatusBar* FooterStatusBar = nullptr;

  // What add-ons added.
  std::vector<QAbstractButton*> FToolBarButtons;
  std::vector<QWidget*> FStatusMarks;
  QList<QPointer<QAction>> FKeyboardMapActions;

  qx::app::SavePrompts FPrompts;
  qx::view::TileRenderer FRenderer;
  QLabel* FStatusPanels[3] = {};
  QString FSaveFileName;
  std::optional<QString> FSnapshotFolder;
  std::function<QString()> FPictureUnit;

  // Scale: the factor last chosen, and the client size that shows the picture at it. A
  // resize to exactly that size is the scale's own, not the user's.
  int FScaleFactor = 1;
  QSize FRequestedClientSize;
  // The sizes a scale change passed through on its way to FRequestedClientSize: their
  // resize events may still come, and are no choice of the user's.
  QList<QSize> FSizesOnTheWay;
  bool FShownOnce = false;
  std::optional<QPoint> FFirstPlace;
  QString FFullCaption;
};
