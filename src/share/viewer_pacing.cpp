/*
 * Tracks the picture in flight and the picture shown for one viewer. Sent and Acknowledged move a
 * picture from one to the other, Next picks what to send from them, and Resync and GiveUpOverdue
 * make the next picture whole.
 */
#include "share/viewer_pacing.h"

namespace qx::share {

std::optional<ViewerPacing::Due> ViewerPacing::Next(std::uint32_t newest, bool connectionFull, TimePoint now) {
  if (inFlight_) return std::nullopt;
  if (!wholeNext_ && shown_ == newest) {
    fullSince_.reset();  // nothing is owed: a slow reader that caught up
    return std::nullopt;
  }
  if (connectionFull) {
    if (!fullSince_) fullSince_ = now;
    return std::nullopt;
  }
  fullSince_.reset();
  // With nothing acknowledged yet, only a whole picture can go. Otherwise it is the change from
  // the shown picture: shown 7 and newest 9 gives Changes from 7, and 8 is skipped.
  if (wholeNext_ || !shown_) return Due{Form::Whole, 0};
  return Due{Form::Changes, *shown_};
}

void ViewerPacing::Sent(std::uint32_t sequence, TimePoint now) {
  inFlight_ = sequence;
  sentAt_ = now;
  wholeNext_ = false;
}

bool ViewerPacing::Acknowledged(std::uint32_t sequence) {
  if (inFlight_ != sequence) return false;
  shown_ = sequence;
  inFlight_.reset();
  return true;
}

void ViewerPacing::Resync() {
  inFlight_.reset();
  wholeNext_ = true;
}

bool ViewerPacing::GiveUpOverdue(TimePoint now) {
  // Overdue means at least kAckTimeout since Sent.
  if (!inFlight_ || now - sentAt_ < kAckTimeout) return false;
  inFlight_.reset();
  wholeNext_ = true;
  return true;
}

bool ViewerPacing::Stuck(TimePoint now) const { return fullSince_ && now - *fullSince_ >= kStuckTimeout; }

}  // namespace qx::share
