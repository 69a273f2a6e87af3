#pragma once
// A sequence of streamed screens to export, in the order they arrived: each screen's
// 39936 bytes exactly as received and the time it arrived. The exporters read screens
// one at a time through this interface, so no sequence is ever held whole.

#include <QString>

#include <cstdint>
#include <span>

namespace qx::record {

struct SourceFrame {
  std::span<const std::uint8_t> bytes;  // valid until the next call of Next
  std::int64_t timeMicroseconds = 0;    // arrival time, from the first screen on
};

class FrameSource {
 public:
  enum class Step { Frame, End, Failed };

  virtual ~FrameSource() = default;

  // The next screen, the end of the sequence, or a failure that Error() explains.
  // After End or Failed every further call gives the same.
  virtual Step Next(SourceFrame& frame) = 0;

  // What went wrong, naming the file (and the offset where that helps).
  virtual QString Error() const = 0;

  // How many screens the whole sequence gives, for a progress display.
  virtual std::int64_t ScreenCount() const = 0;
};

}  // namespace qx::record
