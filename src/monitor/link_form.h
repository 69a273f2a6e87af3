#pragma once
// The "USB events" window: the list of attached interface units, the numbered log of
// everything the device link does, the data-thread buttons and the property report. It
// observes the program's link session and the link it owns: the log follows the
// session's lines, the unit list and the buttons the link's events, and the buttons call
// the link's operations. Made before the first connect (which the composition
// root starts), it shows that connect's lines; closing it only hides it, and it works the
// same shown or hidden.
//
// Create it without a parent: it is an ordinary top-level window of its own. The program
// shows it as a transient of the main window, so that it comes up in front of that
// window, which stays on top of all others.

#include <QDateTime>
#include <QDialog>
#include <vector>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "monitor/message_log.h"
#include "session/link_session.h"

class QAbstractButton;
class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class TLinkForm : public QDialog, private qx::monitor::MessageLog::Sink {
  Q_OBJECT

 public:
  // Builds the window hidden, then runs its creation: clears the log and AddMessLine(" "),
  // the line the first connect sequence follows. `session` must outlive the window.
  explicit TLinkForm(qx::session::LinkSession& session, QWidget* parent = nullptr);
  ~TLinkForm() override;

  // The log: numbered and plain lines.
  void AddMessLine(const QString& line);
  void AddPlainLine(const QString& line);

  // The unit list as shown.
  int UnitItemCount() const;
  int SelectedUnit() const;  // -1 when nothing is selected
  QString SelectedUnitText() const;

  // Adds `menu` to a menu bar above the window's panels (made with the first menu; the
  // window grows by its height, the panels keep their layout). Without menus there is
  // no bar.
  void AddMenu(QMenu* menu);

  // The log as it stands, one entry a line.
  QStringList LogLines() const;

  // Writes the log's lines as they were written (not as typed over in the window), each
  // after the date and time it was written: "2026-12-17 16:05:01.123  002  text".
  // Empty when done, else the error for the user (which file and why).
  QString SaveLogTo(const QString& path) const;

  // When on, every log line, numbered or plain, also goes to stderr as it stands.
  static void SetTrace(bool on);

 public slots:
  void SpeedButtonClick();        // "Close"
  void SpeedButton1Click();       // "Property"
  void ClearMemoBitBtnClick();    // "Clear"
  void SaveLogMenuClick();        // "Save log..." (the log's context menu, Ctrl+S)
  void CreateThreadButtonClick();
  void DestroyThreadButtonClick();
  void BitBtn1Click();            // "Continue"
  void BitBtn2Click();            // "Stop"

 public slots:
  // The unit list as the link publishes it.
  void ShowUnits(const QStringList& names);
  void ClearUnitItems();
  void AddUnitItem(const QString& text);
  void SetSelectedUnit(int index);
  // Continue can be pressed while the data thread is paused, and only then.
  void ShowDataThreadState(qx::DataThreadState state);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class CloseAction { Hide, Free };

  void createTopPanel();
  void createLog();
  void createBottomPanel();
  void arrangeTabOrder();
  void observeSession();
  void FormCreate();
  void FormClose(CloseAction action);

  // qx::monitor::MessageLog::Sink: the memo holds the log's lines.
  void ClearLines() override;
  void AppendLine(const QString& line) override;

  void changeEvent(QEvent* event) override;
  void showLogMenu(const QPoint& at);

  QFrame* Panel2 = nullptr;
  QGroupBox* QXCountRadioGroup = nullptr;
  QButtonGroup* unitButtons_ = nullptr;  // one radio button an item, id = position
  QVBoxLayout* unitLayout_ = nullptr;
  QStringList unitTexts_;                // the items as given, before '&' is escaped
  QLabel* Label1 = nullptr;
  QPushButton* CreateThreadButton = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* DestroyThreadButton = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QFrame* Panel1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QPushButton* ClearMemoBitBtn = nullptr;
  QToolButton* SpeedButton = nullptr;
  QMenuBar* menuBar_ = nullptr;  // only when a menu was added
  int menuBarHeight_ = 0;

  // An empty document and a document holding one empty line look the same; this tells
  // them apart, so that an empty line written first is not lost.
  bool memoEmpty_ = true;

  // The log's lines as written, with the wall-clock time of each, for "Save log...".
  struct TimedLine {
    QDateTime at;
    QString text;
  };
  std::vector<TimedLine> timedLines_;
  QAction* saveLog_ = nullptr;

  qx::monitor::MessageLog log_{*this};
  qx::session::LinkSession& session_;
};
