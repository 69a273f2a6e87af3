// How the udev watcher empties its socket: what it reports for each sequence of reads,
// and that a socket that only fails is given up rather than woken on forever.

#include <gtest/gtest.h>

#include <vector>

#include "usb/udev_notice_drain.h"

namespace {

using qx::NoticeRead;

struct DrainCase {
  const char* name;
  std::vector<NoticeRead> reads;  // what the socket gives, in order
  int maxReads;
  int changes;
  bool failed;
  int readsMade;
};

class NoticeDrain : public ::testing::TestWithParam<DrainCase> {};

TEST_P(NoticeDrain, ReportsWhatTheReadsSaid) {
  const DrainCase& c = GetParam();
  std::size_t next = 0;
  const auto result = qx::drainNotices(
      [&] { return next < c.reads.size() ? c.reads[next++] : NoticeRead::Drained; }, c.maxReads);
  EXPECT_EQ(result.changes(), c.changes);
  EXPECT_EQ(result.failed, c.failed);
  EXPECT_EQ(static_cast<int>(next), c.readsMade);
}

using R = NoticeRead;
INSTANTIATE_TEST_SUITE_P(
    Reads, NoticeDrain,
    ::testing::Values(
        DrainCase{"AddAndRemoveEachCount", {R::AddOrRemove, R::OtherAction, R::AddOrRemove, R::Drained}, 64, 2, false, 4},
        DrainCase{"OtherActionsOnly", {R::OtherAction, R::OtherAction, R::Drained}, 64, 0, false, 3},
        // A bind says a unit announced earlier can be claimed now: look once, however many.
        DrainCase{"BindsAloneAreOneChange", {R::Bound, R::OtherAction, R::Bound, R::Drained}, 64, 1, false, 4},
        // A plug read in one go (add, then bind) is one look: it sees the bound unit.
        DrainCase{"BindBesideAnAddAddsNone", {R::AddOrRemove, R::Bound, R::Drained}, 64, 1, false, 3},
        DrainCase{"NothingThere", {R::Drained}, 64, 0, false, 1},
        // Dropped notices may have been plugs: the link must look once.
        DrainCase{"LossAloneIsOneChange", {R::Lost, R::Drained}, 64, 1, false, 2},
        DrainCase{"LossBesideChangesAddsNone", {R::AddOrRemove, R::Lost, R::Drained}, 64, 1, false, 3},
        DrainCase{"FailureFirstIsAFailedWake", {R::Failed, R::AddOrRemove}, 64, 0, true, 1},
        DrainCase{"FailureAfterANoticeKeepsIt", {R::AddOrRemove, R::Failed}, 64, 1, false, 2},
        // A flood is read in portions; the rest waits for the next wake-up.
        DrainCase{"StopsAtTheReadLimit", std::vector<R>(10, R::AddOrRemove), 4, 4, false, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A plug read over two wake-ups of one settling time: add, then bind.
TEST(NoticeDrain, WakeUpsOfOneSettlingTimeAreDeliveredTogether) {
  struct Case {
    const char* name;
    std::vector<std::vector<NoticeRead>> wakes;
    int changes;
  };
  const Case cases[] = {
      {"add then bind", {{R::AddOrRemove}, {R::Bound}}, 1},
      {"bind then add", {{R::Bound}, {R::AddOrRemove}}, 1},
      {"binds only", {{R::Bound}, {R::Bound, R::OtherAction}}, 1},
      {"two plugs", {{R::AddOrRemove, R::Bound}, {R::AddOrRemove}, {R::Bound}}, 2},
      {"loss then remove", {{R::Lost}, {R::AddOrRemove}}, 1},
      {"nothing useful", {{R::OtherAction}, {}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qx::NoticeDrainResult pending;
    for (const auto& wake : c.wakes) {
      std::size_t next = 0;
      pending.merge(qx::drainNotices([&] { return next < wake.size() ? wake[next++] : R::Drained; }, 64));
    }
    EXPECT_EQ(pending.changes(), c.changes);
  }
}

TEST(NoticeFailureGuard, GivesUpOnlyAfterFailuresInARow) {
  qx::NoticeFailureGuard guard(3);
  qx::NoticeDrainResult failed;
  failed.failed = true;
  qx::NoticeDrainResult fine;
  fine.addsOrRemoves = 1;
  EXPECT_TRUE(guard.record(failed));
  EXPECT_TRUE(guard.record(failed));
  EXPECT_TRUE(guard.record(fine));  // a good wake-up starts the count again
  EXPECT_TRUE(guard.record(failed));
  EXPECT_TRUE(guard.record(failed));
  EXPECT_FALSE(guard.record(failed));
}

}  // namespace
