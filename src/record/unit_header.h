#pragma once
// The header of a new capture: this program, the time, and the unit being recorded with
// every property its device record holds now, raw, so that a replay lists the same unit.

#include <string>

#include "link/device_source.h"
#include "record/capture_reader.h"

namespace qx::record {

CaptureHeader makeCaptureHeader(const std::string& programVersion, DeviceSource* source,
                                const std::string& devicePath, const std::string& unitName);

}  // namespace qx::record
