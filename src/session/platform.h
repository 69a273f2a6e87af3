#pragma once
// What the link runs on: the driver, the device source and the device watcher, for real
// units (libusb and udev), simulated ones (demo mode) or a capture played back. The
// composition root makes one (app/platforms.h) and hands it to the link session.

#include <any>
#include <memory>
#include <string>

#include "link/device_source.h"
#include "link/device_watcher.h"
#include "link/driver.h"
#include "record/capture_playback.h"

namespace qx::session {

struct Platform {
  std::unique_ptr<Driver> driver;
  std::unique_ptr<DeviceSource> source;
  std::unique_ptr<DeviceWatcher> watcher;
  // Whatever the three share and must outlive them all (the simulated bus); empty for
  // real units.
  std::shared_ptr<void> keepAlive;
  // In demo mode, the simulated bus (a std::shared_ptr<sim::SimBus>), for faults on
  // demand; empty otherwise. The session does not know the simulated unit: the rooms that
  // do read it (app/platforms.h, SimulatedBusOf).
  std::any simulated;
  // The capture being played, in a replay; null otherwise.
  std::shared_ptr<record::CapturePlayback> playback;
  // The name of the capture's file (without its folder), in a replay.
  std::string replayFileName;
};

}  // namespace qx::session
