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
  int changes = 0;      // notices to deliver: one per add or remove, one for any loss or bind
  bool failed = false;  // the wake-up ended in a failed read before reading anything useful
};

// Reads until the socket is drained, a read fails or `maxReads` reads were made (the rest
// waits for the next wake-up, so a flood of notices cannot hold the event loop).
inline NoticeDrainResult drainNotices(const std::function<NoticeRead()>& read, int maxReads) {
  NoticeDrainResult result;
  bool anyUseful = false;
  bool lost = false;
  bool bound = false;
  for (int i = 0; i < maxReads; ++i) {
    const NoticeRead outcome = read();
    if (outcome == NoticeRead::Drained) break;
    if (outcome == NoticeRead::Failed) {
      result.failed = !anyUseful;
      break;
    }
    anyUseful = true;
    if (outcome == NoticeRead::AddOrRemove) ++result.changes;
    if (outcome == NoticeRead::Lost) lost = true;
    if (outcome == NoticeRead::Bound) bound = true;
  }
  // Dropped notices may have been adds or removes; one change makes the link look again.
  // A unit can be announced before the kernel has configured it, and the look that its
  // "add" caused then failed to claim it; its "bind" says it is ready, so the link must
  // look again. Every look sees the whole bus as it is after the reads of this wake-up,
  // so any number of binds and losses need one look, and none beside an add or remove:
  // a plug read in one go (add, then bind) stays one connect sequence.
  if ((lost || bound) && result.changes == 0) result.changes = 1;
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
