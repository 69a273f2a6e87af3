/*
 * Keeps, per address, a failure count, the time of the last failure and the time until which its
 * next check is held off. Fail raises the count and pushes the hold-off further. Book gives each
 * attempt the current hold-off end as its turn and moves the hold-off on as one more failure
 * would, so simultaneous attempts queue. WaitFor only reads. Entries quiet for kForgetAfter are
 * skipped by lookups and start from zero at their next failure.
 */
#include "share/failure_backoff.h"

#include <algorithm>

namespace qx::share {

const FailureBackoff::Entry* FailureBackoff::find(const QHostAddress& address, TimePoint now) const {
  for (const Entry& entry : entries_)
    if (entry.address.isEqual(address) && now - entry.lastFailure < kForgetAfter) return &entry;
  return nullptr;
}

std::chrono::milliseconds FailureBackoff::WaitFor(const QHostAddress& address, TimePoint now) const {
  const Entry* entry = find(address, now);
  if (!entry || entry->blockedUntil <= now) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(entry->blockedUntil - now);
}

std::chrono::milliseconds FailureBackoff::DelayAfter(int failures) {
  // Needs failures of at least 1, which both callers ensure by counting first: 1 gives 250 ms, 3
  // gives 1000 ms, and 7 would give 16000 and is cut to 10000. The cap of 16 keeps the shift
  // small.
  return std::min<std::chrono::milliseconds>(kFirstDelay * (1 << (failures - 1)), kLongestDelay);
}

std::chrono::milliseconds FailureBackoff::Book(const QHostAddress& address, TimePoint now) {
  const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.address.isEqual(address) && now - e.lastFailure < kForgetAfter;
  });
  if (entry == entries_.end() || entry->failures == 0) return std::chrono::milliseconds(0);
  const TimePoint turn = std::max(now, entry->blockedUntil);
  // A turn further off than the longest delay is not booked: the attempt is turned away,
  // and holds no later turn back.
  if (turn - now > kLongestDelay) return std::chrono::ceil<std::chrono::milliseconds>(turn - now);
  entry->failures = std::min(entry->failures + 1, 16);
  entry->lastFailure = now;
  entry->blockedUntil = turn + DelayAfter(entry->failures);
  return std::chrono::ceil<std::chrono::milliseconds>(turn - now);
}

void FailureBackoff::Fail(const QHostAddress& address, TimePoint now) {
  auto entry = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.address.isEqual(address); });
  if (entry != entries_.end() && now - entry->lastFailure >= kForgetAfter) entry->failures = 0;
  if (entry == entries_.end()) {
    if (entries_.size() >= kMaxAddresses) {
      // With the table full, the entry whose last failure is oldest is wiped and reused for the
      // new address.
      entry = std::min_element(entries_.begin(), entries_.end(),
                               [](const Entry& a, const Entry& b) { return a.lastFailure < b.lastFailure; });
      *entry = Entry{};
    } else {
      entry = entries_.insert(entries_.end(), Entry{});
    }
    entry->address = address;
  }
  entry->failures = std::min(entry->failures + 1, 16);
  entry->lastFailure = now;
  // Never earlier than the turns already booked.
  entry->blockedUntil = std::max(entry->blockedUntil, now + DelayAfter(entry->failures));
}

}  // namespace qx::share
