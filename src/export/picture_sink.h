#pragma once
// Where an export's pictures go: one file per picture, an animation or a video. A sink
// is handed the pictures in order, each with its start and the time it stays on screen,
// and Finish completes the output. Until Finish succeeds nothing stands under the final
// name (a sink of numbered files stands each file there whole, one by one).

#include <QString>

#include <cstdint>

#include "export/export_picture.h"

namespace qx::record {

class PictureSink {
 public:
  virtual ~PictureSink() = default;

  // False on failure, with Error() saying why; the sink takes no further pictures then.
  virtual bool Write(const IndexedPicture& picture, std::int64_t startMicroseconds,
                     std::int64_t durationMicroseconds) = 0;
  virtual bool Finish() = 0;
  virtual QString Error() const = 0;
  // The export ends without Finish (a failure, a cancel): whatever is half made goes now,
  // not when the sink does.
  virtual void Abandon() {}

  // False for a sink that keeps only the last picture: the screens before it are then
  // composed without being taken out as pictures, and Write comes once, at the end.
  virtual bool WantsEveryPicture() const { return true; }
};


}  // namespace qx::record
