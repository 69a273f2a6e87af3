#include "panel/live_picture_watch.h"

namespace qx::app {

void LivePictureWatch::Observe(const LinkPulse& pulse, TimePoint now) {
  if (!pulse.streaming) {
    streaming_ = false;
    frozen_ = false;
    return;
  }
  if (!streaming_) {
    // A new connection gets its full grace time before its first screen is due.
    streaming_ = true;
    liveSince_ = now;
    if (pulse.screensReceived > 0) lastScreen_ = now;
  } else if (pulse.screensReceived < screens_) {
    // A new data thread counts from zero again: a reconnection, not a screen.
    liveSince_ = now;
  } else if (pulse.screensReceived > screens_) {
    liveSince_ = now;
    lastScreen_ = now;
  }
  screens_ = pulse.screensReceived;
  frozen_ = now - liveSince_ >= kFrozenAfter;
}

}  // namespace qx::app
