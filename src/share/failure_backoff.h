#pragma once
// Slows down whoever keeps offering wrong tokens. Each failure from an address makes the
// next attempt from it wait longer before its token is even looked at (a quarter of a
// second, doubling up to ten seconds); ten quiet minutes forget the address. After a
// failure, each attempt books its turn behind those booked before it and counts as a
// failure until it is checked, so attempts made at once wait as attempts in a row would. A fixed number
// of addresses is remembered, the longest quiet one giving way, so a crowd of addresses
// cannot make it grow.
//
// Time is passed in, so the rule is tested without waiting.

#include <QHostAddress>
#include <chrono>
#include <vector>

namespace qx::share {

class FailureBackoff {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::size_t kMaxAddresses = 256;
  static constexpr std::chrono::milliseconds kFirstDelay{250};
  static constexpr std::chrono::milliseconds kLongestDelay{10000};
  static constexpr std::chrono::minutes kForgetAfter{10};

  // How long an attempt from `address` must wait before its token is checked.
  std::chrono::milliseconds WaitFor(const QHostAddress& address, TimePoint now) const;
  // Books the check of an attempt from `address`: how long it waits for its turn. None
  // while the address has no failure; a wait over kLongestDelay is not booked, and the
  // attempt is to be turned away unchecked.
  std::chrono::milliseconds Book(const QHostAddress& address, TimePoint now);
  // A wrong or missing token from `address`.
  void Fail(const QHostAddress& address, TimePoint now);

  std::size_t RememberedAddresses() const { return entries_.size(); }

 private:
  struct Entry {
    QHostAddress address;
    int failures = 0;
    TimePoint lastFailure;
    TimePoint blockedUntil;
  };
  const Entry* find(const QHostAddress& address, TimePoint now) const;
  static std::chrono::milliseconds DelayAfter(int failures);

  std::vector<Entry> entries_;
};

}  // namespace qx::share
