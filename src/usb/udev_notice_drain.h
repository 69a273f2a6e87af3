#pragma once
// How the udev watcher empties its socket when it becomes readable, apart from libudev so
// that its guarantees can be tried with any sequence of outcomes: it never reads forever,
// it reports lost notices as a change, and it tells a socket that only fails from one that
// merely had nothing left.

#include <functional>

namespace qx {

// What one read of the monitor socket gave.
enum class NoticeRead {
  AddOrRemove,  // a device was added or removed
  Bound,        // a device got its driver: the kernel has configured it, it can be claimed now
  OtherAction,  // unbind, change, ...: the set of usable devices is the same
  Drained,      // nothing more to read now
  Lost,         // the kernel dropped notices (receive buffer overrun)
  Failed,       // the read failed for another reason
};

struct NoticeDrainResult {
  int addsOrRemoves = 0;
  bool bound = false;   // a device got its driver
  bool lost = false;    // notices were dropped
  bool failed = false;  // the wake-up ended in a failed read before reading anything useful

  // Notices to deliver: one per add or remove. Dropped notices may have been adds or
  // removes, so a loss makes the link look once. A unit can be announced before the
  // kernel has configured it, and the look its "add" caused then failed to claim it; its
  // "bind" says it is ready, so the link must look again. Every look sees the whole bus
  // as it is by then, so any number of binds and losses need one look, and none beside an
  // add or remove: a plug read together (add, then bind) stays one connect sequence.
  int changes() const { return addsOrRemoves > 0 ? addsOrRemoves : (bound || lost) ? 1 : 0; }

  // Takes in what a later wake-up read, for delivering both together.
  void merge(const NoticeDrainResult& later) {
    addsOrRemoves += later.addsOrRemoves;
    bound = bound || later.bound;
    lost = lost || later.lost;
  }
};

// Reads until the socket is drained, a read fails or `maxReads` reads were made (the rest
// waits for the next wake-up, so a flood of notices cannot hold the event loop).
inline NoticeDrainResult drainNotices(const std::function<NoticeRead()>& read, int maxReads) {
  NoticeDrainResult result;
  bool anyUseful = false;
  for (int i = 0; i < maxReads; ++i) {
    const NoticeRead outcome = read();
    if (outcome == NoticeRead::Drained) break;
    if (outcome == NoticeRead::Failed) {
      result.failed = !anyUseful;
      break;
    }
    anyUseful = true;
    if (outcome == NoticeRead::AddOrRemove) ++result.addsOrRemoves;
    if (outcome == NoticeRead::Lost) result.lost = true;
    if (outcome == NoticeRead::Bound) result.bound = true;
  }
  return result;
}

// Counts wake-ups that read nothing but failures. A socket that stays readable while every
// read fails would otherwise wake the event loop forever.
class NoticeFailureGuard {
 public:
  explicit NoticeFailureGuard(int limit) : limit_(limit) {}

  // Returns false once `limit` wake-ups in a row have failed: stop watching then.
  bool record(const NoticeDrainResult& result) {
    failuresInRow_ = result.failed ? failuresInRow_ + 1 : 0;
    return failuresInRow_ < limit_;
  }

 private:
  int limit_;
  int failuresInRow_ = 0;
};

}  // namespace qx
