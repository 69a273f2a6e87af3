#pragma once
// The link the program owns. Made once by the composition root with the platform it runs
// on, it holds the device link and its unit list, and publishes what happens: log lines,
// status texts, the unit list, the throughput timer's state, and every screen, which goes
// from the data thread straight to the consumers added here (the picture, the stale-
// picture mark, viewers). Windows observe it and call its operations; none owns it.
//
// Everything runs on the main thread but the link tap's transfer calls (see LinkTap).

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "link/link_view.h"
#include "link/usb_link.h"
#include "session/platform.h"
#include "session/stale_picture.h"

namespace qx::session {

// A consumer of streamed screens: called on the main thread with the data thread's screen
// buffer while the data thread waits, so it must not keep the span.
using ScreenConsumer = std::function<void(std::span<const std::uint8_t> inData)>;

class LinkSession : public QObject, private LinkView {
  Q_OBJECT

 public:
  // `tap` (may be null) hears every transfer and sent record; it must outlive the session.
  explicit LinkSession(Platform platform, LinkTap* tap = nullptr, QObject* parent = nullptr);
  ~LinkSession() override;  // stops the data thread (without logging)

  const Platform& platform() const { return platform_; }

  // Screens go to the consumers in the order they were added. The id takes the consumer
  // back (also from within a delivery: it gets no screen after that).
  using ScreenConsumerId = std::uint64_t;
  ScreenConsumerId AddScreenConsumer(ScreenConsumer consumer);
  void RemoveScreenConsumer(ScreenConsumerId id);

  // Whether the picture on show is live; read again after every screen's consumers. In a
  // replay, "since when" is the capture's own time.
  const StalePicture& Staleness() const { return *stale_; }

  // Starts hearing the platform's "devices changed" notices. False when they are
  // unavailable (units plugged in later are then found at the next start).
  bool StartWatchingDevices();

  // What the front panel sends: one of the instrument's keys (its key bit), the restart,
  // and the lock or unlock of the instrument's own keys. Queued on the link's command
  // channel (UsbLink::QueueCommand): they return at once, and `ticket` is let go of when
  // the command has ended.
  void PressKey(std::uint16_t keyBit, qx::CommandTicket ticket = {});
  void RestartInstrument(qx::CommandTicket ticket = {});
  void LockInstrumentKeys(bool locked, qx::CommandTicket ticket = {});

  // Whether screens come (0 streaming without a link); the stale-picture judgement reads it.
  LinkPulse Pulse() const;

  // Lines for the log from beyond the link (snapshots, recordings, replays).
  void AddMessLine(const QString& line) override;
  void AddPlainLine(const QString& line) override;
  // A status-bar text from beyond the link (the throughput timer).
  void SetStatusText(int panel, const QString& text) override;

  // The unit list, as the link last built it, and the unit picked in it.
  const QStringList& UnitTexts() const { return units_; }
  int SelectedUnit() const override { return selected_; }
  QString SelectedUnitText() const override;
  // The operator picks another unit of the list (-1: none).
  void SelectUnit(int index);
  bool TimerEnabled() const { return timerEnabled_; }
  DataThreadState ThreadState() const { return threadState_; }
  // The link itself: its operations are called on it (the session keeps no copies).
  UsbLink& Link() { return *link_; }
  const UsbLink& Link() const { return *link_; }

 signals:
  void MessLineAdded(const QString& line);   // a numbered log line
  void PlainLineAdded(const QString& line);  // a log line without a number
  void StatusTextChanged(int panel, const QString& text);
  void UnitItemsCleared();
  void UnitItemAdded(const QString& text);
  void SelectedUnitChanged(int index);
  void TimerEnabledChanged(bool enabled);
  void DataThreadStateChanged(qx::DataThreadState state);

 private:
  // LinkView: the link reports here, and the session publishes it.
  void ClearUnitItems() override;
  void AddUnitItem(const QString& text) override;
  int UnitItemCount() const override { return static_cast<int>(units_.size()); }
  void SetSelectedUnit(int index) override;
  void SetTimerEnabled(bool enabled) override;
  void SetDataThreadState(DataThreadState state) override;

  void DeliverScreen(std::span<const std::uint8_t> inData);
  void ForwardReplayNotices();

  Platform platform_;
  std::vector<std::pair<ScreenConsumerId, ScreenConsumer>> consumers_;
  ScreenConsumerId lastConsumerId_ = 0;
  bool delivering_ = false;
  std::unique_ptr<StalePicture> stale_;
  QStringList units_;
  int selected_ = -1;
  bool timerEnabled_ = false;
  DataThreadState threadState_ = DataThreadState::None;
  std::unique_ptr<UsbLink> link_;  // last: it stops its data thread before the rest goes
};

}  // namespace qx::session
