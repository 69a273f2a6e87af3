#pragma once
// The device link: the link's state (unit list and selection, selected path, command
// handle, data thread, command queue, throughput) and every operation on it. It publishes
// what happens as events (below); the windows make their own texts of them. The link
// session owns one; nothing in this class knows a widget. It lives on the main thread.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "link/command_queue.h"
#include "link/device_source.h"
#include "link/driver.h"
#include "link/link_tap.h"
#include "link/link_state.h"
#include "link/usb_pnp_info.h"

namespace qx {

class TUSB_Thread;

// Whether screens can arrive (a data thread runs or is paused) and how many whole screens
// the current data thread has received so far. Read on the main thread at any time.
struct LinkPulse {
  bool streaming = false;
  std::uint64_t screensReceived = 0;
  bool paused = false;        // streaming, but the data thread is paused by hand
  bool unitsListed = false;   // the last discovery found a unit
};

// Draws the data thread's screen buffer; runs on the main thread while the data thread
// waits for it.
using FrameSink = std::function<void(std::span<const std::uint8_t> inData)>;

class UsbLink : public QObject {
  Q_OBJECT

 public:
  UsbLink(Driver& driver, DeviceSource& source, FrameSink drawVideoData, QObject* parent = nullptr);
  ~UsbLink() override;  // stops the data thread (without logging) and closes the handles

  UsbLink(const UsbLink&) = delete;
  UsbLink& operator=(const UsbLink&) = delete;

  // Connection manager.
  void WMDeviceChange(std::uint32_t eventType);
  void RefreshDeviceList();

  // Data thread.
  void CreateUSBThread(const QString& devicePath);
  void CancelUSBThread();
  void SuspendUSBThread();
  void ResumeUSBThread();

  // Command channel. These send at once and return when the send has ended (at most
  // kCommandBound): for the connect sequence, which must have connected before its data
  // thread starts, and for tools.
  void SetQXCommand(std::uint16_t command, std::uint16_t data);
  void SetQXMessage(std::int32_t time, const QByteArray& mess);
  void WriteQXNumber(std::int32_t x, std::int32_t y, std::int32_t time, const QByteArray& mess);

  // What the operator sends: queued behind the commands sent before it and sent by the
  // command channel's thread, so that the caller never waits. Logged and handed to the
  // tap like SetQXCommand's, on the main thread when it has ended; then `ticket` is let
  // go of. Past CommandQueue::kMaxWaiting commands waiting it is refused with a plain
  // line. A command goes to the command handle open when it was queued: after an unplug
  // it ends Bad at once.
  void QueueCommand(std::uint16_t command, std::uint16_t data, CommandTicket ticket = {});

  // Takes the data thread's byte count and resets it, in one atomic exchange (0 without
  // a data thread).
  std::int32_t TakeSummCount();
  // The once-a-second measure: runs while a data thread the link started may stream.
  const QTimer& ThroughputTimer() const { return throughputTimer_; }
  // Takes the byte count of the second gone by and publishes it (the timer's tick).
  void MeasureThroughput();

  // The unit list as the last discovery built it (one physical device object name a
  // unit), and the unit picked in it (-1: none).
  const QStringList& UnitNames() const { return unitNames_; }
  int SelectedUnit() const { return selectedUnit_; }
  QString SelectedUnitName() const;
  // The operator picks another unit of the list (-1 or out of the list: none). The path
  // the next connect uses stays the discovered first unit's, as it always was.
  void SelectUnit(int index);

  LinkPulse Pulse() const;
  // Hands every completed transfer and every sent record to `tap` from now on (null:
  // to nobody). `tap` must outlive the link.
  void SetLinkTap(LinkTap* tap);

  const DeviceList* Devices() const { return DeviceList_.get(); }
  const QString& SelectedDevicePath() const { return SelectedDevicePath_; }
  bool CommandHandleValid() const { return CommandHandle_ != nullptr; }
  TUSB_Thread* DataThread() const { return DataThread_.get(); }
  DataThreadState ThreadState() const { return threadState_; }

 Q_SIGNALS:
  void MessLine(const QString& line);   // a numbered log line
  void PlainLine(const QString& line);  // a log line without a number
  void UnitsListed(const QStringList& names);  // the list rebuilt; nothing selected yet
  void UnitSelected(int index);                // -1: none
  void ConnectionChanged(qx::LinkConnection connection, const QString& unitName);
  void DataThreadStateChanged(qx::DataThreadState state);
  // The measure switched on or off (at every start of a data thread, and whenever one
  // ends or cannot start). Switched off, no rate is measured.
  void ThroughputMeasuring(bool on);
  void ThroughputMeasured(qx::Throughput throughput);  // once a second while measuring

 private:
  void SetMeasuring(bool on);
  void SetThreadState(DataThreadState state);
  void SelectFirstUnit();
  bool OpenCommandHandle(const QString& devicePath);
  // Logs the one plain line that explains an open refused for lack of rights or because
  // another program holds the unit.
  void ExplainOpenFailure(const QString& devicePath, OpenFailure failure);
  // Issues one record on the command handle and waits for its end, at most 1000 ms.
  bool SendOnCommandHandle(std::uint32_t ioControlCode, std::span<std::uint8_t> record,
                           std::uint32_t* bytesReturned);
  // The log line and the tap's record of a command that has ended.
  void TellCommandEnd(std::uint16_t command, std::uint16_t data, std::span<std::uint8_t> record, bool ok);

  Driver& driver_;
  DeviceSource& source_;
  FrameSink drawVideoData_;
  QStringList unitNames_;
  int selectedUnit_ = -1;
  DataThreadState threadState_ = DataThreadState::None;
  QTimer throughputTimer_;

  std::unique_ptr<DeviceList> DeviceList_;  // null until the first enumeration
  QString SelectedDevicePath_;
  // Null is the invalid handle. Shared with the commands queued for it: a command in
  // flight keeps the handle it was queued for open until it has ended.
  std::shared_ptr<DeviceHandle> CommandHandle_;
  std::unique_ptr<TUSB_Thread> DataThread_;
  // How the last command-handle open ended, so that the data thread's open of the same
  // node right after it does not explain the same refusal twice.
  OpenFailure lastCommandOpenFailure_ = OpenFailure::None;
  QString lastCommandOpenPath_;
  LinkTap* tap_ = nullptr;
  // Last: it ends first, while everything its commands report to is still there.
  std::unique_ptr<CommandQueue> commands_ = std::make_unique<CommandQueue>();
};

}  // namespace qx
