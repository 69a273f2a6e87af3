#include "session/live_picture_watch.h"

namespace qx::session {

void LivePictureWatch::Observe(const LinkPulse& pulse, TimePoint now) {
  if (!started_) {
    started_ = true;
    liveSince_ = now;
  }
  // A screen is a count that grew on the same data thread; the first reading of a thread
  // that has screens already counts as one. A new thread counts from zero again: no screen.
  const bool screen = pulse.streaming && pulse.screensReceived > 0 &&
                      (streaming_ ? pulse.screensReceived > screens_ : true);
  if (screen) {
    liveSince_ = now;
    lastScreen_ = now;
  }
  streaming_ = pulse.streaming;
  screens_ = pulse.streaming ? pulse.screensReceived : 0;
  frozen_ = now - liveSince_ >= kFrozenAfter;
}

}  // namespace qx::session
