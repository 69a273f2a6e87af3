#pragma once
// When a viewer gets its next picture, and in which form. One picture is in flight at a
// time: the next goes when the viewer acknowledged the one before, as the change from the
// picture it shows, and pictures that came in between are skipped. The whole picture goes
// at the start, after the page asked for it, and when an acknowledgement is overdue (the
// page may have lost the picture). A viewer whose pictures cannot even be handed to its
// connection for a long while reads nothing and is to be let go.
//
// Time is passed in, so the rule is tested without waiting.

#include <chrono>
#include <cstdint>
#include <optional>

namespace qx::share {

class ViewerPacing {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kAckTimeout{5};
  static constexpr std::chrono::seconds kStuckTimeout{30};

  enum class Form { Whole, Changes };
  struct Due {
    Form form;
    std::uint32_t base;  // for Changes: the sequence of the picture the viewer shows
  };

  // What to send now that `newest` is the desk's newest picture; nothing while a picture
  // is in flight or the viewer shows the newest already. `connectionFull`: the connection
  // still holds too much unsent; nothing goes, and the time it began counts towards Stuck.
  std::optional<Due> Next(std::uint32_t newest, bool connectionFull, TimePoint now);
  // `sequence` was handed to the connection at `now`.
  void Sent(std::uint32_t sequence, TimePoint now);
  // The page drew `sequence`; false (and nothing changes) when that is not the picture in
  // flight: a late acknowledgement of one given up, or one never sent.
  bool Acknowledged(std::uint32_t sequence);
  // The page could not decode what it got: the next picture is whole.
  void Resync();
  // Gives up a picture in flight for longer than kAckTimeout (the next is whole); true
  // when it did.
  bool GiveUpOverdue(TimePoint now);
  // The connection has held its unsent pictures for kStuckTimeout.
  bool Stuck(TimePoint now) const;

  bool InFlight() const { return inFlight_.has_value(); }
  std::uint32_t InFlightSequence() const { return inFlight_.value_or(0); }

 private:
  std::optional<std::uint32_t> shown_;     // the picture the page shows, acknowledged
  std::optional<std::uint32_t> inFlight_;  // sent, not acknowledged
  TimePoint sentAt_{};
  bool wholeNext_ = true;
  std::optional<TimePoint> fullSince_;
};

}  // namespace qx::share
