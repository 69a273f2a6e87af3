/*
 * Plays a capture back at its recorded pace. Each nextScreen call holds mutex_ while it fetches
 * events through readNext and waits on the caller's condition variable until the pace says the
 * event is due. Commands on the way become notices, and the first screen is returned. readNext
 * reports reader damage and how the file ended only on the first round, and rewinds when looping.
 */
#include "record/capture_playback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "record/printable_text.h"
#include "view/screen_format.h"

namespace qx::record {

std::shared_ptr<CapturePlayback> CapturePlayback::open(const std::string& path, Options options,
                                                       CaptureError* error) {
  auto reader = CaptureReader::open(path, error);
  if (!reader) return nullptr;
  return std::make_shared<CapturePlayback>(std::move(reader), options);
}

CapturePlayback::CapturePlayback(std::unique_ptr<CaptureReader> reader, Options options)
    : reader_(std::move(reader)), options_(options) {}

void CapturePlayback::setNoticeListener(NoticeListener listener) {
  std::vector<std::string> held;
  {
    std::lock_guard lock(noticeMutex_);
    listener_ = std::move(listener);
    held.swap(heldNotices_);
  }
  // Held notices are delivered after noticeMutex_ is released, in the order they were raised.
  for (const std::string& line : held) listener_(line);
}

void CapturePlayback::notice(const std::string& line) {
  NoticeListener listener;
  {
    std::lock_guard lock(noticeMutex_);
    if (!listener_) {
      heldNotices_.push_back(line);
      return;
    }
    // The listener is copied under the lock and called after it is released, so noticeMutex_ is
    // not held while it runs.
    listener = listener_;
  }
  listener(line);
}

std::string CapturePlayback::commandNotice(const CaptureEvent& event) const {
  char at[48];
  // For example, timeUs 1500000 gives "Recorded at 1.500 s: ".
  std::snprintf(at, sizeof at, "Recorded at %.3f s: ", static_cast<double>(event.timeUs) / 1e6);
  // The line comes from the file: whatever it holds, the log shows a printable excerpt.
  return at + PrintableExcerpt(event.command.logLine);
}

// Damage the reader skipped is said once, when the replay first passes it.
void CapturePlayback::noticeDamage() {
  const auto& damages = reader_->damages();
  // damageNoticed_ is an index into damages(), so each entry is announced once however often this
  // runs.
  for (; damageNoticed_ < damages.size(); ++damageNoticed_)
    notice("Replay: the capture is damaged at " + damages[damageNoticed_].text());
}

bool CapturePlayback::readNext() {
  const bool read = reader_->next(current_);
  if (!looped_) noticeDamage();
  if (read) return true;
  if (reader_->end() != CaptureEnd::Complete && !looped_) notice("Replay: " + reader_->error().text());
  if (reader_->end() == CaptureEnd::Complete && !looped_ && reader_->bytesAfterEnd() > 0)
    notice("Replay: " + reader_->afterEndNote());
  // Looping needs at least one screen; a capture holding only commands would otherwise rewind
  // forever.
  if (options_.loop && reader_->screensRead() > 0) {
    reader_->rewind();
    looped_ = true;
    // The last screen stays as long as the one before it did, and at least a frame.
    pace_.StartOver(std::max<std::uint64_t>(lastIntervalUs_, screen::kFrameIntervalUs));
    // This keeps lastIntervalUs_ from being measured across the seam between the end of one round
    // and the start of the next.
    havePreviousScreen_ = false;
    if (reader_->next(current_)) return true;
  }
  return false;
}

CapturePlayback::Outcome CapturePlayback::nextScreen(std::span<std::uint8_t> out, ScreenEvent* screen,
                                                     const std::function<bool()>& cancelled,
                                                     std::mutex& waitMutex, std::condition_variable& wake) {
  std::lock_guard lock(mutex_);
  for (;;) {
    if (ended_) return Outcome::Ended;
    if (!haveCurrent_) {
      haveCurrent_ = readNext();
      if (!haveCurrent_) {
        ended_ = true;
        notice("Replay finished: " + std::to_string(screensPlayed_.load()) + " screens played");
        return Outcome::Ended;
      }
    }
    if (!firstSeen_) {
      firstSeen_ = true;
      firstUs_ = current_.timeUs;
    }
    const auto due = pace_.DueAt(current_.timeUs, Clock::now());
    {
      std::unique_lock wait(waitMutex);
      // The predicate returning true means cancelled; haveCurrent_ stays set, so the same event is
      // due again on the next call.
      if (wake.wait_until(wait, due, cancelled)) return Outcome::Cancelled;
    }
    // A command is also waited for until its recorded time, then logged and passed over.
    if (current_.kind == EventKind::Command) {
      notice(commandNotice(current_));
      haveCurrent_ = false;
      continue;
    }
    const auto& data = current_.screen.data;
    std::memcpy(out.data(), data.data(), std::min(out.size(), data.size()));
    *screen = current_.screen;
    haveCurrent_ = false;
    ++screensPlayed_;
    // For example, a first event at 2000000 us and this screen at 2500000 us give 500000.
    lastScreenUs_ = current_.timeUs > firstUs_ ? current_.timeUs - firstUs_ : 0;
    if (havePreviousScreen_ && current_.timeUs > previousScreenUs_) lastIntervalUs_ = current_.timeUs - previousScreenUs_;
    havePreviousScreen_ = true;
    previousScreenUs_ = current_.timeUs;
    // The pace is told whether the transfer failed.
    pace_.HandedOver(current_.timeUs, Clock::now(), !current_.screen.succeeded);
    return Outcome::Screen;
  }
}

bool CapturePlayback::ended() const { return ended_.load(); }

std::uint64_t CapturePlayback::screensPlayed() const { return screensPlayed_.load(); }

std::uint64_t CapturePlayback::lastScreenUs() const { return lastScreenUs_.load(); }

}  // namespace qx::record
