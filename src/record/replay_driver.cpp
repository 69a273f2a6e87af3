#include "record/replay_driver.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "link/protocol.h"

namespace qx::record {

namespace {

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
    if (ioControlCode == wire::kIoctlSetTransferSize) {
      done.bytesReturned = 0;
      done.succeeded = true;
      done.event.set();
      return true;
    }
    if (ioControlCode != wire::kIoctlSendNonEp0Transfer || record.size() < wire::kBulkInRecordSize ||
        record[wire::kOffEndpoint] != wire::kBulkInEndpoint || playback_->ended())
      return false;
    std::lock_guard lock(mutex_);
    if (pending_ || closing_) return false;
    pending_ = Pending{record, &done};
    cancelWanted_ = false;
    wake_.notify_all();
    return true;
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
      bool succeeded = false;
      std::uint32_t bytes = 0;
      const auto outcome = playback_->nextScreen(
          request.record.subspan(wire::kHeaderSize, wire::kScreenBytes), &succeeded, &bytes,
          [this] { return cancelWanted_ || closing_; }, mutex_, wake_);
      if (outcome != CapturePlayback::Outcome::Screen) {
        succeeded = false;
        bytes = 0;
      }
      request.done->bytesReturned = bytes;
      request.done->succeeded = succeeded;
      lock.lock();
      pending_.reset();
      request.done->event.set();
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
