#pragma once
// A listener on the link's traffic, for recording it: every screen transfer the data
// thread completed and every record the command channel sent. The link calls it beside
// its own work and never waits for more than the listener's own bookkeeping: a listener
// that writes to disk must hand the work to a thread of its own.
//
// The listener must outlive the link (or every data thread the link creates).

#include <QString>
#include <cstdint>
#include <span>

namespace qx {

enum class SentRecord : std::uint8_t { Command = 0, Message = 1, Number = 2 };

class LinkTap {
 public:
  virtual ~LinkTap() = default;

  // On the data thread, once for every bulk-IN request the handle accepted, after it has
  // ended and its data stage is in `inData` (the buffer the drawing reads next). The
  // request may have failed or been cancelled: `succeeded` says which.
  virtual void transferCompleted(bool succeeded, std::uint32_t bytesReturned,
                                 std::span<const std::uint8_t> inData) = 0;

  // On the main thread, once for every command, message or number sent (or refused),
  // with the record as sent and the line the log showed for it.
  virtual void recordSent(SentRecord kind, std::span<const std::uint8_t> record, bool ok,
                          std::uint32_t bytesReturned, const QString& logLine) = 0;

  // On the main thread, when a "devices changed" notification has left no unit attached.
  virtual void unitsGone() = 0;
};

}  // namespace qx
