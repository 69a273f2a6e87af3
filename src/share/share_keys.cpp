#include "share/share_keys.h"

#include <algorithm>

namespace qx::share {

const ShareKey* FindShareKey(long long bit) {
  for (const ShareKey& key : kShareKeys)
    if (key.bit == bit) return &key;
  return nullptr;
}

bool KeyPace::Allow(TimePoint now) {
  if (started_) {
    const double earned = std::chrono::duration<double>(now - last_) / kInterval;
    credit_ = std::min<double>(kBurst, credit_ + std::max(0.0, earned));
  }
  started_ = true;
  last_ = now;
  if (credit_ < 1.0) return false;
  credit_ -= 1.0;
  return true;
}

}  // namespace qx::share
