#pragma once
// A capture played back at its recorded pace: the clock and the read position that the
// replay driver's handles share. A handle asks for the next screen; the playback waits
// until it is due, reporting each recorded command on the way when its time comes, and
// hands the screen over exactly as it was received.
//
// The pace (record/replay_pace.h) keeps the recorded timeline through the data thread's
// own wait after a failed transfer; a paused data thread pauses the replay, and a
// continued one goes on from where it stopped without rushing through the missed time.
// A loop starts its next round a frame (or the last recorded interval) after the last
// screen.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "record/capture_reader.h"
#include "record/replay_pace.h"

namespace qx::record {

class CapturePlayback {
 public:
  struct Options {
    bool loop = false;  // start again from the first event after the last
  };
  // A line for the log: a recorded command at its time, or the end of the replay.
  using NoticeListener = std::function<void(const std::string& line)>;

  // Null with `error` set when the file cannot be opened as a capture.
  static std::shared_ptr<CapturePlayback> open(const std::string& path, Options options, CaptureError* error);
  CapturePlayback(std::unique_ptr<CaptureReader> reader, Options options);

  const CaptureHeader& header() const { return reader_->header(); }

  // Notices are kept until a listener is set, then handed over in order. The listener is
  // called on the thread of the handle that plays (not the main thread).
  void setNoticeListener(NoticeListener listener);

  enum class Outcome { Screen, Cancelled, Ended };
  // Waits until the next screen is due and copies it into `out`; returns Cancelled as soon
  // as `cancelled()` turns true (the screen then stays next), Ended after the last screen
  // when not looping.
  Outcome nextScreen(std::span<std::uint8_t> out, ScreenEvent* screen,
                     const std::function<bool()>& cancelled, std::mutex& waitMutex,
                     std::condition_variable& wake);

  bool ended() const;
  std::uint64_t screensPlayed() const;
  // Where the replay stands in the recording: the recorded time of the last screen handed
  // over, counted from the capture's first event (a command or a screen); 0 before the
  // first screen, and again from 0 when a loop starts over. Any thread may ask.
  std::uint64_t lastScreenUs() const;

 private:
  using Clock = std::chrono::steady_clock;
  bool readNext();  // into current_; false at the end of the events
  void noticeDamage();
  void notice(const std::string& line);
  std::string commandNotice(const CaptureEvent& event) const;

  std::unique_ptr<CaptureReader> reader_;
  Options options_;
  mutable std::mutex mutex_;  // one handle plays at a time
  CaptureEvent current_;
  bool haveCurrent_ = false;
  bool looped_ = false;             // a loop has started over: its damage was said already
  std::size_t damageNoticed_ = 0;
  std::atomic<bool> ended_{false};  // read without the lock, which a waiting handle holds
  ReplayPace pace_;
  bool havePreviousScreen_ = false;
  std::uint64_t previousScreenUs_ = 0;
  std::uint64_t lastIntervalUs_ = 0;  // between the last two screens played
  bool firstSeen_ = false;
  std::uint64_t firstUs_ = 0;  // the recorded time of the capture's first event
  std::atomic<std::uint64_t> screensPlayed_{0};
  std::atomic<std::uint64_t> lastScreenUs_{0};  // read without the lock, like ended_
  std::mutex noticeMutex_;
  NoticeListener listener_;
  std::vector<std::string> heldNotices_;
};

}  // namespace qx::record
