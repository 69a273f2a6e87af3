#include "link/command_queue.h"

#include <QMetaObject>
#include <algorithm>

namespace qx {

namespace {

// The slice a wait is cut into, so that a stopping queue gives up its wait soon.
constexpr std::chrono::milliseconds kWaitSlice{20};

}  // namespace

bool SendAndWait(DeviceHandle* handle, std::uint32_t ioControlCode, std::span<std::uint8_t> record,
                 std::uint32_t* bytesReturned, std::chrono::milliseconds bound, const std::atomic<bool>* giveUp) {
  if (bytesReturned) *bytesReturned = 0;
  if (!handle) return false;
  Completion done;
  // A refused request never signals: waiting for it would only hold the caller.
  if (!handle->submit(ioControlCode, record, done)) return false;
  // One bounded wait. It consumes the auto-reset signal, so the send is over after it.
  // A request still in flight is cancelled and its end awaited, because `record` and
  // `done` live on this stack frame.
  bool ended = false;
  if (!giveUp) {
    ended = done.event.wait(bound);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!ended && !giveUp->load() && std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      ended = done.event.wait(std::clamp(left, std::chrono::milliseconds(0), kWaitSlice));
    }
  }
  if (!ended) handle->cancel();
  if (bytesReturned) *bytesReturned = done.bytesReturned;
  return done.succeeded;
}

CommandQueue::CommandQueue() : mainThread_(std::make_unique<QObject>()), thread_([this] { Run(); }) {}

CommandQueue::~CommandQueue() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  giveUp_ = true;
  wake_.notify_all();
  thread_.join();
  dropped.clear();
  // Ends posted and not delivered yet go with it, on this thread.
  mainThread_.reset();
}

bool CommandQueue::Push(Job& job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() + inFlight_ >= kMaxWaiting) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

std::size_t CommandQueue::Waiting() const {
  std::lock_guard lock(mutex_);
  return jobs_.size() + inFlight_;
}

void CommandQueue::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    auto job = std::make_shared<Job>(std::move(jobs_.front()));
    jobs_.pop_front();
    ++inFlight_;
    lock.unlock();
    std::uint32_t bytes = 0;
    const bool ok = SendAndWait(job->handle.get(), job->ioControlCode, job->record, &bytes,
                                kCommandBound, &giveUp_);
    // The job (its handle, its ticket) is let go of on the main thread, with its end.
    QMetaObject::invokeMethod(
        mainThread_.get(),
        [this, job = std::move(job), ok, bytes] {
          {
            std::lock_guard done(mutex_);
            --inFlight_;
          }
          if (job->ended) job->ended(ok, bytes, job->record);
        },
        Qt::QueuedConnection);
    lock.lock();
  }
}

}  // namespace qx
