#pragma once
// The property report: every field of one unit's record as plain log lines, one field a
// line, for the operator or a service engineer.

#include <QString>
#include <cstdint>
#include <functional>

#include "link/usb_pnp_info.h"

namespace qx::monitor {

// Only the units at these positions of the list can be reported.
inline constexpr std::int32_t kFirstReportableIndex = 0;
inline constexpr std::int32_t kLastReportableIndex = 5;

inline const QString kBadIndexLine = QStringLiteral("Неправильный индекс устройства !!!");

using LineSink = std::function<void(const QString& line)>;

// Writes the report of the record at `index` of `devices` to `addLine`: a header, the
// fields, and an empty line. An index outside the reportable positions, or one with no
// record (`devices` may be null), writes the single line kBadIndexLine instead.
void ReportDeviceProperties(std::int32_t index, const DeviceList* devices, const LineSink& addLine);

}  // namespace qx::monitor
