#pragma once
// Hands the desk's newest picture from the main thread to the live view's server thread.
// It holds one picture, never a queue: a picture the server has not taken yet is replaced
// by the next, so a busy server skips pictures and the main thread never waits for it
// longer than one copy.

#include <mutex>

#include "share/picture_codec.h"

namespace qx::share {

class PictureMailbox {
 public:
  // Main thread: the desk's picture now. True when the server had taken the one before
  // and someone watches, that is when the server must be told that there is a new one.
  // With nobody watching the server is left asleep; the picture waits here for the first
  // viewer.
  bool Put(const Picture& picture);
  // Server thread: copies the newest picture into `out`; false when there is none new.
  bool Take(Picture& out);
  // Server thread: whether anyone watches. Told before the server takes the picture for a
  // viewer who just joined, so that no picture after it goes untold.
  void SetWatched(bool watched);

 private:
  std::mutex mutex_;
  Picture picture_{};
  bool fresh_ = false;
  bool watched_ = false;
};

}  // namespace qx::share
