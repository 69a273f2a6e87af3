#include "record/replay_driver.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "link/protocol.h"
#include "view/screen_format.h"

namespace qx::record {

namespace {

TransferEnd recordedEnd(const ScreenEvent& screen) {
  if (screen.succeeded) return TransferEnd::Ok;
  const auto end = static_cast<TransferEnd>(screen.transferEnd);
  const bool known = screen.transferEnd <= static_cast<std::uint8_t>(TransferEnd::NoDevice) &&
                     end != TransferEnd::Pending && end != TransferEnd::Ok;
  return known ? end : TransferEnd::BusError;
}

// A screen is read on the screen endpoint into a data stage that holds it whole.
bool asksForAScreen(const wire::ParsedRequest& request) {
  return request.kind == wire::RequestKind::Bulk && request.endpoint == wire::kBulkInEndpoint &&
         request.dataLength >= screen::kTransferBytes;
}

// One request at a time, served by a thread of the handle's own so that submit() returns
// at once as the driver seam requires.
class ReplayReadHandle : public DeviceHandle {
 public:
  explicit ReplayReadHandle(std::shared_ptr<CapturePlayback> playback)
      : playback_(std::move(playback)), worker_([this] { serve(); }) {}

  ~ReplayReadHandle() override {
    cancel();
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  bool submit(std::uint32_t ioControlCode, std::span<std::uint8_t> record, Completion& done) override {
    const std::optional<wire::ParsedRequest> parsed = wire::parseRequest(ioControlCode, record);
    if (!parsed) return false;
    if (parsed->kind == wire::RequestKind::SetTransferSize) {
      done.finish(TransferEnd::Ok, 0);
      return true;
    }
    if (!asksForAScreen(*parsed) || playback_->ended()) return false;
    std::lock_guard lock(mutex_);
    if (pending_ || closing_) return false;
    pending_ = Pending{record, &done};
    cancelWanted_ = false;
    wake_.notify_all();
    return true;
  }

  // A file never halts; a reset only ends the request in flight.
  Recovery clearHalt(std::uint8_t) override { return Recovery::Done; }
  Recovery reset() override {
    cancel();
    return playback_->ended() ? Recovery::Gone : Recovery::Done;
  }

  bool cancel() override {
    std::unique_lock lock(mutex_);
    cancelWanted_ = true;
    wake_.notify_all();
    ended_.wait(lock, [this] { return !pending_; });
    cancelWanted_ = false;
    return true;
  }

 private:
  struct Pending {
    std::span<std::uint8_t> record;
    Completion* done;
  };

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || closing_; });
      if (!pending_) return;
      const Pending request = *pending_;
      lock.unlock();
      ScreenEvent screen;
      const auto outcome = playback_->nextScreen(
          request.record.subspan(wire::kHeaderSize, screen::kTransferBytes), &screen,
          [this] { return cancelWanted_ || closing_; }, mutex_, wake_);
      // A recorded failure comes back as it ended (a failure on the bus when the file does
      // not say); the end of the replay as a unit that has gone.
      TransferEnd how = recordedEnd(screen);
      std::uint32_t bytes = screen.bytesReturned;
      if (outcome == CapturePlayback::Outcome::Cancelled) how = TransferEnd::Cancelled;
      if (outcome == CapturePlayback::Outcome::Ended) how = TransferEnd::NoDevice;
      if (outcome != CapturePlayback::Outcome::Screen) bytes = 0;
      lock.lock();
      pending_.reset();
      request.done->finish(how, bytes);
      ended_.notify_all();
    }
  }

  std::shared_ptr<CapturePlayback> playback_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::optional<Pending> pending_;
  bool cancelWanted_ = false;
  bool closing_ = false;
  std::thread worker_;  // last: starts once everything above exists
};

class ReplayWriteHandle : public DeviceHandle {
 public:
  bool submit(std::uint32_t, std::span<std::uint8_t>, Completion&) override { return false; }
  bool cancel() override { return true; }
  Recovery clearHalt(std::uint8_t) override { return Recovery::Done; }
  Recovery reset() override { return Recovery::Done; }
};

}  // namespace

ReplayDriver::ReplayDriver(std::shared_ptr<CapturePlayback> playback, std::string devicePath)
    : playback_(std::move(playback)), devicePath_(std::move(devicePath)) {}

std::unique_ptr<DeviceHandle> ReplayDriver::open(const std::string& devicePath, Access access,
                                                 OpenFailure* failure) {
  if (devicePath != devicePath_) {
    if (failure) *failure = OpenFailure::NotFound;
    return nullptr;
  }
  if (failure) *failure = OpenFailure::None;
  if (access == Access::Write) return std::make_unique<ReplayWriteHandle>();
  return std::make_unique<ReplayReadHandle>(playback_);
}

}  // namespace qx::record
