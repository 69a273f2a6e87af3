#pragma once
// What the link runs on: the driver, the device source and the device watcher, for real
// units (libusb and udev) or for simulated ones (demo mode). The program builds one at
// start, hands the driver and source to the link window, and starts the watcher with the
// link window's device-change handler once that window exists.
//
// Keep the platform alive longer than everything that uses it (the link window).

#include <memory>
#include <string>

#include "link/device_source.h"
#include "link/device_watcher.h"
#include "link/driver.h"
#include "record/capture_playback.h"

struct LinkPlatform {
  std::unique_ptr<qx::Driver> driver;
  std::unique_ptr<qx::DeviceSource> source;
  std::unique_ptr<qx::DeviceWatcher> watcher;
  // Whatever the three share and must outlive them all (the simulated bus); empty for
  // real units.
  std::shared_ptr<void> keepAlive;
  // The capture being played, in a replay; null otherwise.
  std::shared_ptr<qx::record::CapturePlayback> playback;
};

// Real units: libusb, udev enumeration, udev monitor.
LinkPlatform makeUsbPlatform();

// `units` simulated units (clamped to 1..6) on a simulated bus, each serving 25 screens a
// second, with the simulated source and watcher over that bus.
LinkPlatform makeDemoPlatform(int units);

// A capture played back: its one recorded unit, served from the file at its recorded pace.
// `platform.playback` is null and `error` says why when the file cannot be played.
LinkPlatform makeReplayPlatform(const std::string& path, bool loop, qx::record::CaptureError* error);
