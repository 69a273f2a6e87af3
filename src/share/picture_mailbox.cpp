/*
 * Passes the newest picture between threads under one mutex; fresh_ marks a picture not yet taken.
 */
#include "share/picture_mailbox.h"

namespace qx::share {

bool PictureMailbox::Put(const Picture& picture) {
  std::lock_guard lock(mutex_);
  picture_ = picture;
  const bool wasTaken = !fresh_;
  fresh_ = true;
  // A second Put before a Take returns false, since news is already waiting.
  return wasTaken && watched_;
}

void PictureMailbox::SetWatched(bool watched) {
  std::lock_guard lock(mutex_);
  watched_ = watched;
}

bool PictureMailbox::Take(Picture& out) {
  std::lock_guard lock(mutex_);
  if (!fresh_) return false;
  out = picture_;
  fresh_ = false;
  return true;
}

}  // namespace qx::share
