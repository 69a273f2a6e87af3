#pragma once
// The link the program owns. Made once by the composition root with the platform it runs
// on, it holds the device link, gives every screen, which goes from the data thread
// straight to the consumers added here (the picture, viewers, the ring of recent
// screens), judges a picture that is no longer live, and carries the log: the link's
// lines and those from beyond it. The link's own state (units, selection, connection,
// data thread, throughput) is the link's: windows observe `Link()` and call it.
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

#include "link/usb_link.h"
#include "session/platform.h"
#include "session/stale_picture.h"

namespace qx::session {

// A consumer of streamed screens: called on the main thread with the data thread's screen
// buffer while the data thread waits, so it must not keep the span.
using ScreenConsumer = std::function<void(std::span<const std::uint8_t> inData)>;

class LinkSession : public QObject {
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
  void AddMessLine(const QString& line);
  void AddPlainLine(const QString& line);

  // The link itself: its state is read and its operations are called on it (the session
  // keeps no copies).
  UsbLink& Link() { return *link_; }
  const UsbLink& Link() const { return *link_; }

 signals:
  // The log: the link's lines and those from beyond it, in the order they come.
  void MessLineAdded(const QString& line);   // a numbered log line
  void PlainLineAdded(const QString& line);  // a log line without a number

 private:
  void DeliverScreen(std::span<const std::uint8_t> inData);
  void ForwardReplayNotices();

  Platform platform_;
  std::vector<std::pair<ScreenConsumerId, ScreenConsumer>> consumers_;
  ScreenConsumerId lastConsumerId_ = 0;
  bool delivering_ = false;
  std::unique_ptr<StalePicture> stale_;
  std::unique_ptr<UsbLink> link_;  // last: it stops its data thread before the rest goes
};

}  // namespace qx::session
