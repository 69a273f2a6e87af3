#include "link/worker_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QThread>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcWorker, "qx.thread")

namespace qx {

// State that both threads and any queued call share. It outlives the thread object as
// long as a queued call still holds it.
struct WorkerThread::Shared {
  std::mutex mutex;
  std::condition_variable changed;  // pause, stop, a call posted or served, the end
  const std::function<void()>* pending = nullptr;  // the worker's synchronous call
  bool serving = false;   // a main-thread caller is running `pending`
  bool started = false;
  bool finished = false;
  bool callFailed = false;  // a call has thrown once: later ones are not reported again

  // Runs the pending call, if any, on the calling (main) thread. Re-entry (a drawing that
  // spins the event loop) finds `serving` set and leaves the call to the outer caller.
  void serve() {
    std::unique_lock lock(mutex);
    if (pending == nullptr || serving) return;
    serving = true;
    const std::function<void()>* call = pending;
    lock.unlock();
    runGuarded(*call);
    lock.lock();
    serving = false;
    pending = nullptr;
    // Notified after the unlock, the worker does not wake only to wait for the lock.
    // The caller holds this state alive.
    lock.unlock();
    changed.notify_all();
  }

  // A call that throws must still release the worker waiting for it, and the exception
  // must not travel on into the Qt event loop or into WaitFor's caller. The worker goes
  // on; the failure is said once per thread, since it would repeat every pass.
  void runGuarded(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      reportFailure(e.what());
    } catch (...) {
      reportFailure("unknown exception");
    }
  }

  void reportFailure(const char* what) {
    {
      std::lock_guard lock(mutex);
      if (std::exchange(callFailed, true)) return;
    }
    qCWarning(lcWorker) << "A call of the worker thread on the main thread failed:" << what
                        << "(further failures are not reported)";
  }
};

namespace {

// Asks the main thread to serve the worker's synchronous call. A data thread posts one
// every pass and its loop must not allocate, so the storage of delivered events is kept
// for the next ones. Two are kept: the next pass may post before Qt has deleted the
// event of the last one.
class SyncCallEvent final : public QEvent {
 public:
  static QEvent::Type type() {
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
  }

  explicit SyncCallEvent(std::weak_ptr<void> shared) : QEvent(type()), shared_(std::move(shared)) {}
  std::shared_ptr<void> lockShared() const { return shared_.lock(); }

  static void* operator new(std::size_t size) {
    for (std::atomic<void*>& slot : spare_) {
      if (void* storage = slot.exchange(nullptr)) return storage;
    }
    return ::operator new(size);
  }

  static void operator delete(void* storage) {
    for (std::atomic<void*>& slot : spare_) {
      void* empty = nullptr;
      if (slot.compare_exchange_strong(empty, storage)) return;
    }
    ::operator delete(storage);
  }

 private:
  std::weak_ptr<void> shared_;
  static inline std::array<std::atomic<void*>, 2> spare_{};
};

}  // namespace

// Lives in the application's thread and serves the calls its events ask for.
class WorkerThread::CallReceiver final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != SyncCallEvent::type()) return QObject::event(e);
    if (auto shared = static_cast<SyncCallEvent*>(e)->lockShared()) static_cast<Shared*>(shared.get())->serve();
    return true;
  }
};

void WorkerThread::ReceiverDeleter::operator()(CallReceiver* receiver) const {
  // An object of another thread may be in the middle of an event there.
  if (receiver->thread() == QThread::currentThread()) delete receiver;
  else receiver->deleteLater();
}

WorkerThread::WorkerThread() : shared_(std::make_shared<Shared>()) {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    receiver_.reset(new CallReceiver);
    receiver_->moveToThread(app->thread());
  }
}

WorkerThread::~WorkerThread() {
  // A derived class must stop in its own destructor (its members die first); this is
  // the last line of defence for one that did not.
  if (thread_.joinable()) {
    Terminate();
    WaitFor();
  }
}

void WorkerThread::Resume() {
  {
    std::lock_guard lock(shared_->mutex);
    paused_ = false;
    shared_->changed.notify_all();
    if (shared_->started) return;
    shared_->started = true;
  }
  thread_ = std::thread(&WorkerThread::Run, this);
}

void WorkerThread::Suspend() {
  std::lock_guard lock(shared_->mutex);
  paused_ = true;
}

void WorkerThread::Terminate() {
  std::lock_guard lock(shared_->mutex);
  stop_ = true;
  shared_->changed.notify_all();
}

bool WorkerThread::Finished() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->finished;
}

void WorkerThread::WaitFor() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(shared_->mutex);
  for (;;) {
    shared_->changed.wait(lock, [this] {
      return shared_->finished || (shared_->pending != nullptr && !shared_->serving);
    });
    if (shared_->pending != nullptr && !shared_->serving) {
      lock.unlock();
      shared_->serve();
      lock.lock();
      continue;
    }
    if (shared_->finished) break;
  }
  lock.unlock();
  thread_.join();
}

bool WorkerThread::SleepUnlessTerminated(std::chrono::milliseconds duration) {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_for(lock, duration, [this] { return stop_.load(); });
  return !stop_;
}

bool WorkerThread::WaitWhilePaused() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [this] { return !paused_ || stop_; });
  return !stop_;
}

void WorkerThread::Synchronize(const std::function<void()>& call) {
  std::unique_lock lock(shared_->mutex);
  shared_->pending = &call;
  lock.unlock();
  shared_->changed.notify_all();  // a main thread inside WaitFor serves it from there

  if (receiver_) QCoreApplication::postEvent(receiver_.get(), new SyncCallEvent(shared_));

  lock.lock();
  shared_->changed.wait(lock, [this] { return shared_->pending == nullptr; });
}

namespace {
// Linux has no thread priorities for normal threads, but the nice value is per thread
// (set on the thread id). One nice step costs the thread about a fifth of its CPU share
// against a thread at the normal value: enough that the main thread, which draws and
// serves the user, wins when both want the CPU, while the data thread, which mostly
// waits for transfers, never starves. Raising the nice value needs no privilege.
void lowerOwnPriority() {
  const pid_t tid = gettid();
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0) return;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), current + WorkerThread::kBelowNormalNiceStep) != 0)
    qCWarning(lcWorker) << "Could not lower the thread's priority:" << std::strerror(errno);
}
}  // namespace

void WorkerThread::Run() {
  if (belowNormal_) lowerOwnPriority();
  Execute();
  std::lock_guard lock(shared_->mutex);
  shared_->finished = true;
  paused_ = false;
  shared_->changed.notify_all();
}

}  // namespace qx
