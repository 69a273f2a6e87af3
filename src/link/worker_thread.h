#pragma once
// A worker thread with the life the data thread needs: created suspended, started,
// paused and continued between passes of its loop, asked to stop through a flag, waited
// for, and able to run a function on the main thread and wait for it (Synchronize).
//
// The main thread serves a synchronous call in two places: its Qt event loop (an event
// posted to a receiver in the application's thread) and WaitFor(), which would otherwise
// deadlock with a worker blocked in Synchronize. Whichever comes first runs the call; the
// other finds nothing to do. The posted event holds only a weak reference to the shared
// state, so one that arrives after the thread object is gone does nothing. Posting it
// allocates nothing once running, as a loop that calls Synchronize every pass must not.
//
// Every method except Synchronize, WaitWhilePaused and Terminated is for the thread that
// created the object (the main thread).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace qx {

class WorkerThread {
 public:
  WorkerThread();
  // Stops a running thread and waits for it (serving its synchronous calls).
  virtual ~WorkerThread();

  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts a thread that was never started, or continues a paused one; clears the paused
  // flag. Changes nothing on a running thread. Start and Resume are the same operation.
  void Start() { Resume(); }
  void Resume();
  // Sets the paused flag; the loop holds at its next WaitWhilePaused(). On an ended thread
  // it only sets the flag.
  void Suspend();
  // Sets the stop flag and wakes a paused loop so that it can see it.
  void Terminate();
  // Returns once Execute has returned (at once for a thread never started), running the
  // thread's synchronous calls meanwhile.
  void WaitFor();

  // Runs the thread one step below normal priority once started (applied by the thread
  // itself to its own thread id).
  void SetPriorityBelowNormal() { belowNormal_ = true; }

  bool Suspended() const { return paused_.load(); }  // the paused flag
  bool Terminated() const { return stop_.load(); }   // the stop flag
  bool Finished() const;

  // The nice value step that "below normal" adds to the thread (see worker_thread.cpp).
  static constexpr int kBelowNormalNiceStep = 1;

 protected:
  virtual void Execute() = 0;

  // Called by Execute at the top of each pass: holds while the paused flag is set and
  // the stop flag clear. Returns false when the thread should stop.
  bool WaitWhilePaused();

  // Waits `duration`, or less when the stop flag is set meanwhile. Returns false when the
  // thread should stop. Call only from Execute.
  bool SleepUnlessTerminated(std::chrono::milliseconds duration);

  // Runs `call` on the main thread and returns when it has returned. Call only from
  // Execute. A call that throws returns as one that did not: the exception is caught on
  // the main thread and logged (the first one of the thread only).
  void Synchronize(const std::function<void()>& call);

 private:
  struct Shared;
  class CallReceiver;
  struct ReceiverDeleter {
    void operator()(CallReceiver* receiver) const;
  };
  void Run();

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<CallReceiver, ReceiverDeleter> receiver_;  // null without an application
  std::thread thread_;
  std::atomic<bool> paused_{true};  // true from creation until the first start
  std::atomic<bool> stop_{false};
  bool belowNormal_ = false;
};

}  // namespace qx
