// When a viewer of the live view gets its next picture, and whole or as changes: one in
// flight, pictures in between skipped, whole at the start, after a resync and when an
// acknowledgement is overdue; a connection that stays full is given up. Time by hand.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "share/viewer_pacing.h"

namespace {

using namespace std::chrono_literals;
using qx::share::ViewerPacing;
using Form = ViewerPacing::Form;

const auto kStart = std::chrono::steady_clock::time_point{} + 1h;

// One step of a viewer's life and what it is owed after it.
struct Step {
  enum Kind { Picture, Ack, Resync, Wait } kind;
  std::uint32_t number;  // Picture: the desk's newest sequence; Ack: the sequence; Wait: ms
  // What Next gives after the step (the caller sends it at once): nothing, or the form and
  // the base of the changes.
  std::optional<Form> sends;
  std::uint32_t base = 0;
};

struct PacingCase {
  const char* name;
  std::vector<Step> steps;
};

class PacingCases : public ::testing::TestWithParam<PacingCase> {};

TEST_P(PacingCases, OwesWhatTheRuleSays) {
  ViewerPacing pacing;
  auto now = kStart;
  std::uint32_t newest = 0;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(::testing::Message() << "step " << index++);
    switch (step.kind) {
      case Step::Picture:
        newest = step.number;
        break;
      case Step::Ack:
        pacing.Acknowledged(step.number);
        break;
      case Step::Resync:
        pacing.Resync();
        break;
      case Step::Wait:
        now += std::chrono::milliseconds(step.number);
        pacing.GiveUpOverdue(now);
        break;
    }
    const std::optional<ViewerPacing::Due> due = pacing.Next(newest, false, now);
    ASSERT_EQ(due.has_value(), step.sends.has_value());
    if (!due) continue;
    EXPECT_EQ(due->form, *step.sends);
    if (due->form == Form::Changes) {
      EXPECT_EQ(due->base, step.base);
    }
    pacing.Sent(newest, now);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, PacingCases,
    ::testing::Values(
        PacingCase{"WholeFirstThenChangesFromWhatItShows",
                   {{Step::Picture, 1, Form::Whole}, {Step::Picture, 2, std::nullopt}, {Step::Ack, 1, Form::Changes, 1},
                    {Step::Ack, 2, std::nullopt}, {Step::Picture, 3, Form::Changes, 2}}},
        PacingCase{"PicturesInBetweenAreSkipped",
                   {{Step::Picture, 1, Form::Whole}, {Step::Picture, 2, std::nullopt}, {Step::Picture, 3, std::nullopt},
                    {Step::Picture, 4, std::nullopt}, {Step::Ack, 1, Form::Changes, 1}, {Step::Ack, 4, std::nullopt}}},
        PacingCase{"ALateOrUnknownAckChangesNothing",
                   {{Step::Picture, 5, Form::Whole}, {Step::Picture, 6, std::nullopt}, {Step::Ack, 4, std::nullopt},
                    {Step::Ack, 6, std::nullopt}, {Step::Ack, 5, Form::Changes, 5}}},
        PacingCase{"AResyncGetsTheWholePictureAtOnce",
                   {{Step::Picture, 1, Form::Whole}, {Step::Ack, 1, std::nullopt}, {Step::Picture, 2, Form::Changes, 1},
                    {Step::Resync, 0, Form::Whole}, {Step::Ack, 2, std::nullopt}}},
        PacingCase{"AResyncWhileShowingTheNewestStillGetsItWhole",
                   {{Step::Picture, 1, Form::Whole}, {Step::Ack, 1, std::nullopt}, {Step::Resync, 0, Form::Whole}}},
        PacingCase{"AnOverdueAckGivesUpAndTheNextIsWhole",
                   {{Step::Picture, 1, Form::Whole}, {Step::Ack, 1, std::nullopt}, {Step::Picture, 2, Form::Changes, 1},
                    {Step::Wait, 4999, std::nullopt}, {Step::Picture, 3, std::nullopt}, {Step::Wait, 1, Form::Whole},
                    {Step::Ack, 2, std::nullopt}, {Step::Ack, 3, std::nullopt}, {Step::Picture, 4, Form::Changes, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewerPacing, AConnectionThatStaysFullIsGivenUpAndOneThatDrainsIsNot) {
  ViewerPacing pacing;
  auto now = kStart;
  ASSERT_TRUE(pacing.Next(1, false, now));
  pacing.Sent(1, now);
  ASSERT_TRUE(pacing.Acknowledged(1));
  EXPECT_FALSE(pacing.Next(2, true, now)) << "nothing goes into a full connection";
  now += ViewerPacing::kStuckTimeout - 1s;
  EXPECT_FALSE(pacing.Stuck(now));
  EXPECT_FALSE(pacing.Next(3, true, now));
  now += 1s;
  EXPECT_TRUE(pacing.Stuck(now));

  ViewerPacing drained;
  now = kStart;
  drained.Next(1, false, now);
  drained.Sent(1, now);
  drained.Acknowledged(1);
  EXPECT_FALSE(drained.Next(2, true, now));
  now += 10s;
  const auto due = drained.Next(2, false, now);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->form, Form::Changes);
  now += ViewerPacing::kStuckTimeout;
  EXPECT_FALSE(drained.Stuck(now));
}

}  // namespace
