#pragma once
// The "USB events" window: the list of attached interface units, the numbered log of
// everything the device link does, the data-thread buttons, the once-a-second throughput
// texts and the property report. It owns the device link and is what the link talks to
// (qx::LinkView). Creating it connects to the first attached unit; closing it only hides
// it, and it works the same shown or hidden.
//
// Create it without a parent: it is an ordinary top-level window of its own. The program
// shows it as a transient of the main window, so that it comes up in front of that
// window, which stays on top of all others.

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "link/link_view.h"
#include "link/usb_link.h"
#include "monitor/message_log.h"

class QAbstractButton;
class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

class TLinkForm : public QDialog, public qx::LinkView, private qx::monitor::MessageLog::Sink {
  Q_OBJECT

 public:
  using StatusSink = std::function<void(int panel, const QString& text)>;

  // Builds the window hidden, then runs its creation: clears the log, AddMessLine(" ") and
  // the connect sequence, as on a "devices changed" notification.
  TLinkForm(qx::Driver& driver, qx::DeviceSource& source, qx::FrameSink drawVideoData,
            StatusSink setStatusText, QWidget* parent = nullptr);
  ~TLinkForm() override;

  // qx::LinkView: the log, the status texts, the unit list and the timer.
  void AddMessLine(const QString& line) override;
  void AddPlainLine(const QString& line) override;
  void SetStatusText(int panel, const QString& text) override;
  void ClearUnitItems() override;
  void AddUnitItem(const QString& text) override;
  int UnitItemCount() const override;
  void SetSelectedUnit(int index) override;
  int SelectedUnit() const override;
  QString SelectedUnitText() const override;
  void SetTimerEnabled(bool enabled) override;

  // The device link's operations, as the rest of the program calls them.
  void WMDeviceChange(std::uint32_t eventType);
  void RefreshDeviceList();
  void CreateUSBThread(const QString& path);
  void CancelUSBThread();
  void SuspendUSBThread();
  void ResumeUSBThread();
  void SetQXCommand(std::uint16_t command, std::uint16_t data);
  void SetQXMessage(std::int32_t time, const QByteArray& mess);
  void WriteQXNumber(std::int32_t x, std::int32_t y, std::int32_t time, const QByteArray& mess);
  qx::UsbLink& Link() { return *link_; }

  // The log as it stands, one entry a line.
  QStringList LogLines() const;

  // When on, every log line, numbered or plain, also goes to stderr as it stands.
  static void SetTrace(bool on);

 public slots:
  void SpeedButtonClick();        // "Close"
  void SpeedButton1Click();       // "Property"
  void ClearMemoBitBtnClick();    // "Clear"
  void CreateThreadButtonClick();
  void DestroyThreadButtonClick();
  void BitBtn1Click();            // "Continue"
  void BitBtn2Click();            // "Stop"
  void TimerTimer();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class CloseAction { Hide, Free };

  void createTopPanel();
  void createLog();
  void createBottomPanel();
  void createTimer();
  void arrangeTabOrder();
  void FormCreate();
  void FormClose(CloseAction action);

  // qx::monitor::MessageLog::Sink: the memo holds the log's lines.
  void ClearLines() override;
  void AppendLine(const QString& line) override;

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
  QTimer* Timer = nullptr;

  // An empty document and a document holding one empty line look the same; this tells
  // them apart, so that an empty line written first is not lost.
  bool memoEmpty_ = true;

  qx::monitor::MessageLog log_{*this};
  StatusSink setStatusText_;
  std::unique_ptr<qx::UsbLink> link_;
};
