#pragma once
// The data thread: streams the instrument's screen. One bulk-IN request a pass moves a
// whole screen into BulkINData; while it is in flight the main thread draws the previous
// screen from InData; then the thread waits for the request (bounded), copies the data
// to InData and counts the bytes.
//
// A transfer that fails fails its pass only: a stalled endpoint is cleared, a long
// stretch without a screen resets the unit once (link/stream_recovery.h), and a pass
// that failed early waits out the rest of SleepTime, so that a failing unit never makes
// the loop spin. What happens goes to the log through the report call, on the main
// thread, as a few plain lines.

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "link/driver.h"
#include "link/link_tap.h"
#include "link/protocol.h"
#include "link/stream_recovery.h"
#include "link/usb_link.h"
#include "link/worker_thread.h"

namespace qx {

// The SleepTime the link gives the data thread: the bound of every wait of a pass, and
// what a pass whose transfer failed early waits out before the next one.
inline constexpr std::uint32_t kDataThreadSleepTimeMs = 500;

class TUSB_Thread : public WorkerThread {
 public:
  // Created suspended, with every field zero. `drawVideoData` runs on the main thread.
  TUSB_Thread(Driver& driver, FrameSink drawVideoData);
  ~TUSB_Thread() override;  // stops the loop, then closes the handle

  // Opens `dPath` for reading and keeps the handle (null when the open failed).
  bool CreateHandle(const QString& dPath, OpenFailure* failure = nullptr);
  // Cancels the requests outstanding on the handle and closes it. False when the open
  // had failed. Called again on a closed handle it answers as the first time did: there
  // is nothing left to cancel.
  bool CancelAndCloseFile();

  // Where the thread's plain log lines go; runs on the main thread. Set before the start.
  void SetReport(std::function<void(const QString& line)> report) { report_ = std::move(report); }

  // The fields, in the order the thread uses them. The main thread writes USBHandle and
  // SleepTime only while the thread is not running; InData is written by the thread and
  // read by the drawing, which runs while the thread waits for it.
  std::unique_ptr<DeviceHandle> USBHandle;  // null: the open failed (or closed)
  Completion Overlap;                        // the loop's completion record
  std::array<std::uint8_t, wire::kBulkInRecordSize> BulkINData{};
  std::array<std::uint8_t, screen::kTransferBytes> InData{};
  std::uint32_t SleepTime = 0;               // ms, bound of every wait of the thread
  std::atomic<std::int32_t> SummCount{0};    // bytes received since the last take
  // Whole screens received since the thread was created; only ever grows, so the main
  // thread can tell a live picture from a frozen one without resetting anything.
  std::atomic<std::uint64_t> ScreensReceived{0};
  // Gets every completed transfer (null: none). May be set while the thread runs.
  std::atomic<LinkTap*> Tap{nullptr};
  std::atomic<std::uint64_t> CompletedTransfers{0};  // requests accepted and ended

 protected:
  void Execute() override;

 private:
  enum class PassEnd { Screen, TransferFailed, Refused, NoAnswer };

  void SetTransferSize();
  // Waits for `done` at most SleepTime; a request still in flight then is cancelled and
  // its end awaited, so that nothing writes into its record afterwards. True when the
  // request ended within the bound.
  bool AwaitBounded(bool accepted, Completion& done);
  void DrawInData();
  void ReportTransfer();
  void Recover(PassEnd end, StreamRecovery::Clock::time_point now);
  void TakeStep(StreamRecovery::Step step);
  void Report(const QStringList& lines);

  Driver& driver_;
  FrameSink drawVideoData_;
  std::function<void()> drawCall_;  // built once: the loop allocates nothing
  bool closeResult_ = false;        // what CancelAndCloseFile answered on the open handle
  bool closed_ = false;
  std::function<void(const QString&)> report_;
  StreamRecovery recovery_;
};

}  // namespace qx
