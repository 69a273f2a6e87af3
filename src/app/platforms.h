#pragma once
// The three platforms the link can run on, made at start by the composition root.

#include <string>

#include <memory>

#include "record/capture_playback.h"
#include "session/platform.h"
#include "sim/sim_bus.h"

namespace qx::app {

// Real units: libusb, udev enumeration, udev monitor.
session::Platform makeUsbPlatform();

// `units` simulated units (clamped to 1..6) on a simulated bus, each serving 25 screens a
// second, with the simulated source and watcher over that bus.
session::Platform makeDemoPlatform(int units);
// The simulated bus of a demo platform, for faults on demand; null on any other.
std::shared_ptr<qx::sim::SimBus> SimulatedBusOf(const session::Platform& platform);

// A capture played back: its one recorded unit, served from the file at its recorded pace.
// `platform.playback` is null and `error` says why when the file cannot be played.
session::Platform makeReplayPlatform(const std::string& path, bool loop, qx::record::CaptureError* error);

}  // namespace qx::app
