#pragma once
// The driver seam over a capture being played back: the replay's stand-in for a unit.
// A handle opened for reading serves the data thread's screen requests from the
// playback at the recorded pace; the set-transfer-size request succeeds at once; a
// malformed record (link/protocol.h's parser) is refused. A handle opened for writing
// refuses every request: keys and messages reach no unit during a replay. Destroying a handle cancels its request and waits for its end.

#include <memory>
#include <string>

#include "link/driver.h"
#include "record/capture_playback.h"

namespace qx::record {

class ReplayDriver : public Driver {
 public:
  // `devicePath` is the one path this driver opens (the replay source lists it).
  ReplayDriver(std::shared_ptr<CapturePlayback> playback, std::string devicePath);

  std::unique_ptr<DeviceHandle> open(const std::string& devicePath, Access access,
                                     OpenFailure* failure = nullptr) override;

 private:
  std::shared_ptr<CapturePlayback> playback_;
  std::string devicePath_;
};

}  // namespace qx::record
