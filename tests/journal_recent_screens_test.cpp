// The ring of recent screens: what a clip holds (the screens of its stretch, exactly as
// they came, at their times), what the ring lets go, and a new timeline.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "journal/recent_screens.h"
#include "record/capture_reader.h"
#include "sim/screen_generator.h"
#include "view/screen_format.h"

namespace {

using namespace qx;
using journal::RecentScreens;

constexpr std::int64_t kFrameUs = 40000;  // 25 screens a second
constexpr std::int64_t kStartUs = 1'700'000'000'000'000;  // a wall-clock time, in us

std::vector<std::uint8_t> screenNumber(std::uint32_t n) {
  return sim::encodeScreen(sim::composeTypicalScreen(n), sim::BlockOrder::Shuffled, n);
}

struct ReadClip {
  record::CaptureHeader header;
  std::vector<std::int64_t> timesUs;  // absolute: the header's start plus the event's time
  std::vector<std::vector<std::uint8_t>> screens;
  record::CaptureEnd end = record::CaptureEnd::Reading;
};

ReadClip readClip(const QByteArray& bytes) {
  ReadClip clip;
  record::CaptureError error;
  auto reader = record::CaptureReader::fromMemory(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())),
      &error);
  EXPECT_TRUE(reader) << error.text();
  if (!reader) return clip;
  clip.header = reader->header();
  record::CaptureEvent event;
  while (reader->next(event)) {
    if (event.kind != record::EventKind::Screen) continue;
    clip.timesUs.push_back(clip.header.startTimeMs * 1000 + static_cast<std::int64_t>(event.timeUs));
    clip.screens.emplace_back(event.screen.data.begin(), event.screen.data.end());
  }
  clip.end = reader->end();
  return clip;
}

// Feeds `seconds` of the stream, 25 screens a second, from kStartUs.
void feed(RecentScreens& ring, int seconds) {
  for (int n = 0; n < seconds * 25; ++n)
    ring.add(screenNumber(static_cast<std::uint32_t>(n)), kStartUs + n * kFrameUs);
}

TEST(RecentScreens, AClipIsAWholeCaptureOfExactlyItsStretch) {
  RecentScreens ring;
  // A mark on the screen at 20.52 s, its clip made once the stream has passed 25.52 s:
  // the screens from 10.52 s to 25.52 s, both ends included.
  feed(ring, 26);
  const std::int64_t markUs = kStartUs + 513 * kFrameUs;
  record::CaptureHeader header;
  header.unitName = "QX4470 #1";
  std::string error;
  const QByteArray bytes = ring.clipAround(markUs, header, &error);
  ASSERT_FALSE(bytes.isEmpty()) << error;
  const ReadClip clip = readClip(bytes);
  EXPECT_EQ(clip.end, record::CaptureEnd::Complete);
  EXPECT_EQ(clip.header.unitName, "QX4470 #1");
  ASSERT_EQ(clip.screens.size(), 15u * 25u + 1u);
  EXPECT_EQ(clip.timesUs.front(), markUs - 10'000'000);
  EXPECT_EQ(clip.timesUs.back(), markUs + 5'000'000);
  // Each screen exactly as it came: the stream's screen of that moment.
  for (std::size_t i = 0; i < clip.screens.size(); i += 37) {
    const auto n = static_cast<std::uint32_t>((clip.timesUs[i] - kStartUs) / kFrameUs);
    EXPECT_EQ(clip.screens[i], screenNumber(n)) << "screen " << n;
  }
}

TEST(RecentScreens, KeepsItsSecondsAndLetsOlderOnesGo) {
  RecentScreens ring;
  feed(ring, 60);
  // Sixteen seconds and the chunk being gathered: never a minute of screens.
  EXPECT_LE(ring.screensHeld(), 18u * 25u);
  EXPECT_GE(ring.screensHeld(), 16u * 25u);
  EXPECT_LE(ring.newestUs() - ring.oldestUs(), 18'000'000);
  const std::size_t heldAfterAMinute = ring.bytesHeld();
  for (int n = 1500; n < 3000; ++n) ring.add(screenNumber(static_cast<std::uint32_t>(n)), kStartUs + n * kFrameUs);
  // Bounded: another minute holds no more than a few chunks' difference.
  EXPECT_LE(ring.bytesHeld(), heldAfterAMinute + heldAfterAMinute / 4);

  // A stretch that has gone, and one that has not come yet.
  std::string error;
  EXPECT_TRUE(ring.clip(kStartUs, kStartUs + 5'000'000, {}, &error).isEmpty());
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(ring.clip(kStartUs + 200'000'000, kStartUs + 210'000'000, {}, &error).isEmpty());
}

TEST(RecentScreens, AClipBeforeTheSecondsAfterHaveComeHoldsWhatCameSoFar) {
  RecentScreens ring;
  feed(ring, 3);  // a mark 2 s after the stream started, taken at once
  std::string error;
  const ReadClip clip = readClip(ring.clipAround(kStartUs + 2'000'000, {}, &error));
  EXPECT_EQ(clip.screens.size(), 75u);
  EXPECT_FALSE(ring.reached(kStartUs + 7'000'000));
  // The ring goes on after a clip: the gathered screens were packed early, none lost.
  for (int n = 75; n < 250; ++n) ring.add(screenNumber(static_cast<std::uint32_t>(n)), kStartUs + n * kFrameUs);
  EXPECT_TRUE(ring.reached(kStartUs + 7'000'000));
  EXPECT_EQ(readClip(ring.clipAround(kStartUs + 2'000'000, {}, &error)).screens.size(), 176u);
}

TEST(RecentScreens, AnOlderScreenStartsANewTimeline) {
  RecentScreens ring;
  feed(ring, 5);
  // A replay that loops: its time starts again.
  ring.add(screenNumber(0), kStartUs);
  EXPECT_EQ(ring.screensHeld(), 1u);
  EXPECT_EQ(ring.oldestUs(), kStartUs);
  // A short span is no screen.
  ring.add(std::vector<std::uint8_t>(100), kStartUs + kFrameUs);
  EXPECT_EQ(ring.screensHeld(), 1u);
}

}  // namespace
