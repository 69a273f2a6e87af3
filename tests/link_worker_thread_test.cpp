// The worker thread: its flags, where a pause takes hold, and that no order of a
// synchronous call, a stop and a wait deadlocks.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QStringList>
#include <stdexcept>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "link/worker_thread.h"
#include "support/link_fixtures.h"

namespace {

using namespace std::chrono_literals;
using qx::test::waitUntil;

// A thread whose body the test gives; it runs until stopped.
class LoopThread : public qx::WorkerThread {
 public:
  explicit LoopThread(std::function<void(LoopThread&)> pass) : pass_(std::move(pass)) {}
  ~LoopThread() override {
    Terminate();
    WaitFor();
  }

  void sync(const std::function<void()>& call) { Synchronize(call); }

  std::atomic<int> passes{0};
  std::atomic<int> niceInside{-100};

 protected:
  void Execute() override {
    errno = 0;
    niceInside = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    while (!Terminated()) {
      if (!WaitWhilePaused()) break;
      pass_(*this);
      ++passes;
    }
  }

 private:
  std::function<void(LoopThread&)> pass_;
};

void idle(LoopThread&) { std::this_thread::sleep_for(1ms); }

// Runs `wait` on a helper so that a deadlock fails the test at once instead of hanging
// it until CTest's time-out. (A deadlocked helper cannot be joined: the program ends.)
bool returnsWithin(const std::function<void()>& wait, std::chrono::seconds bound = 10s) {
  auto done = std::async(std::launch::async, wait);
  if (done.wait_for(bound) == std::future_status::ready) return true;
  std::fprintf(stderr, "Deadlock: the wait did not return within %llds\n", static_cast<long long>(bound.count()));
  std::fflush(stderr);
  std::_Exit(1);
}

TEST(LinkWorkerThread, PausedFlagFollowsTheThreadsLife) {
  LoopThread thread(idle);
  EXPECT_TRUE(thread.Suspended()) << "created";
  thread.Start();
  EXPECT_FALSE(thread.Suspended()) << "running";
  thread.Suspend();
  EXPECT_TRUE(thread.Suspended()) << "paused";
  thread.Resume();
  EXPECT_FALSE(thread.Suspended()) << "continued";
  thread.Terminate();
  thread.WaitFor();
  EXPECT_FALSE(thread.Suspended()) << "ended";
  EXPECT_TRUE(thread.Finished());
  thread.Resume();  // on an ended thread: changes nothing, and must not start it again
  EXPECT_TRUE(thread.Finished());
}

TEST(LinkWorkerThread, NothingRunsBeforeTheFirstStart) {
  LoopThread thread(idle);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(thread.passes, 0);
  EXPECT_TRUE(returnsWithin([&] { thread.WaitFor(); })) << "waiting for a thread never started";
}

TEST(LinkWorkerThread, PauseHoldsOnlyBetweenPasses) {
  std::promise<void> entered;
  std::promise<void> release;
  auto releasedFuture = release.get_future().share();
  std::atomic<bool> first{true};
  LoopThread thread([&](LoopThread&) {
    if (first.exchange(false)) {
      entered.set_value();
      releasedFuture.wait();  // the pass under way when the pause comes
    }
  });
  thread.Start();
  entered.get_future().wait();
  thread.Suspend();
  release.set_value();
  // The pass under way completes, then the loop holds.
  ASSERT_TRUE(waitUntil([&] { return thread.passes == 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(thread.passes, 1);
  thread.Resume();
  EXPECT_TRUE(waitUntil([&] { return thread.passes > 5; }));
}

TEST(LinkWorkerThread, StopWhilePausedEndsWithoutAContinue) {
  LoopThread thread(idle);
  thread.Start();
  ASSERT_TRUE(waitUntil([&] { return thread.passes > 0; }));
  thread.Suspend();
  std::this_thread::sleep_for(20ms);
  thread.Terminate();
  EXPECT_TRUE(returnsWithin([&] { thread.WaitFor(); }));
}

TEST(LinkWorkerThread, StopBeforeTheFirstStartRunsNoPass) {
  LoopThread thread(idle);
  thread.Terminate();
  thread.Start();
  EXPECT_TRUE(returnsWithin([&] { thread.WaitFor(); }));
  EXPECT_EQ(thread.passes, 0);
}

// The orders in which a synchronous call and the wait for the end can meet. The main
// thread processes no events here: only WaitFor can serve the call, on the waiting thread.
TEST(LinkWorkerThread, WaitForServesTheSynchronousCallInEveryOrder) {
  struct Order {
    const char* name;
    std::chrono::milliseconds delayBeforeCall;  // in the worker, before Synchronize
    std::chrono::milliseconds delayBeforeWait;  // in the main thread, before WaitFor
  };
  const Order orders[] = {
      {"call pending when the wait starts", 0ms, 100ms},
      {"call requested during the wait", 100ms, 0ms},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    std::atomic<int> calls{0};
    std::atomic<std::thread::id> ranOn{};
    std::atomic<std::thread::id> waiter{};
    std::atomic<bool> requested{false};
    LoopThread thread([&](LoopThread& self) {
      std::this_thread::sleep_for(order.delayBeforeCall);
      requested = true;
      self.sync([&] {
        ++calls;
        ranOn = std::this_thread::get_id();
      });
      self.Terminate();  // one call is enough
    });
    thread.Start();
    std::this_thread::sleep_for(order.delayBeforeWait);
    if (order.delayBeforeWait > 0ms) {
      EXPECT_TRUE(requested);
    }
    EXPECT_TRUE(returnsWithin([&] {
      waiter = std::this_thread::get_id();
      thread.WaitFor();  // the worker stops itself after its call
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ranOn.load(), waiter.load()) << "the call must run on the waiting thread";
  }
}

TEST(LinkWorkerThread, EventLoopServesTheSynchronousCall) {
  std::atomic<int> calls{0};
  std::atomic<bool> ranOnMain{false};
  LoopThread thread([&](LoopThread& self) {
    self.sync([&] {
      ++calls;
      ranOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
  });
  thread.Start();
  ASSERT_TRUE(waitUntil([&] { return calls >= 3; })) << "the event loop did not serve the calls";
  EXPECT_TRUE(ranOnMain);
}

TEST(LinkWorkerThread, QueuedCallArrivingAfterTheThreadIsGoneDoesNothing) {
  std::atomic<int> calls{0};
  {
    LoopThread thread([&](LoopThread& self) {
      self.sync([&] { ++calls; });
      self.Terminate();
    });
    thread.Start();
    thread.WaitFor();  // serves the call; the queued event for it is still in the queue
  }
  // The queued event now runs against a thread object that no longer exists.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(calls, 1);
}

TEST(LinkWorkerThread, DestroyingARunningOrPausedThreadDoesNotHang) {
  std::atomic<int> calls{0};
  EXPECT_TRUE(returnsWithin([&] {
    LoopThread running([&](LoopThread& self) { self.sync([&] { ++calls; }); });
    running.Start();
    std::this_thread::sleep_for(20ms);
  }));
  EXPECT_TRUE(returnsWithin([&] {
    LoopThread paused(idle);
    paused.Start();
    paused.Suspend();
    std::this_thread::sleep_for(20ms);
  }));
}

// Warnings of the qx.thread category, collected while a test runs.
class ThreadWarnings {
 public:
  ThreadWarnings() {
    lines().clear();
    previous_ = qInstallMessageHandler(&collect);
  }
  ~ThreadWarnings() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList collected;
    return collected;
  }

 private:
  static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && QLatin1String(context.category) == QLatin1String("qx.thread")) lines() << text;
  }
  QtMessageHandler previous_;
};

// A drawing that throws on the main thread: whichever side serves the call (the event
// loop or WaitFor), the worker is released and goes on, the failure is said once, and
// the stop returns.
TEST(LinkWorkerThread, ACallThatThrowsReleasesTheWorkerAndIsReportedOnce) {
  ThreadWarnings warnings;
  std::atomic<int> calls{0};
  LoopThread thread([&](LoopThread& self) {
    self.sync([&] {
      ++calls;
      throw std::runtime_error("drawing failed");
    });
  });
  thread.Start();
  ASSERT_TRUE(waitUntil([&] { return calls >= 3; })) << "served by the event loop, pass after pass";
  EXPECT_TRUE(returnsWithin([&] {
    thread.Terminate();
    thread.WaitFor();
  }));
  EXPECT_TRUE(thread.Finished());
  ASSERT_EQ(warnings.lines().size(), 1) << warnings.lines().join('\n').toStdString();
  EXPECT_TRUE(warnings.lines().front().contains("drawing failed"));

  // Served by WaitFor alone (no event loop turns), with a throw of another kind.
  ThreadWarnings again;
  std::atomic<bool> calling{false}, thrown{false};
  LoopThread other([&](LoopThread& self) {
    calling = true;
    self.sync([&] {
      thrown = true;
      throw 42;
    });
  });
  other.Start();
  while (!calling) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(returnsWithin([&] {
    other.Terminate();
    other.WaitFor();
  }));
  EXPECT_TRUE(thrown);
  EXPECT_EQ(again.lines().size(), 1);
}

TEST(LinkWorkerThread, BelowNormalRaisesTheThreadsNiceValueByOneStep) {
  errno = 0;
  const int processNice = getpriority(PRIO_PROCESS, 0);
  LoopThread normal(idle);
  LoopThread lowered(idle);
  lowered.SetPriorityBelowNormal();
  normal.Start();
  lowered.Start();
  ASSERT_TRUE(waitUntil([&] { return normal.passes > 0 && lowered.passes > 0; }));
  EXPECT_EQ(normal.niceInside, processNice);
  EXPECT_EQ(lowered.niceInside, std::min(processNice + qx::WorkerThread::kBelowNormalNiceStep, 19));
  // Only the worker's own thread id was changed, not the process.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), processNice);
}

}  // namespace
