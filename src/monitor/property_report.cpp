/*
 * Turns one unit's record into plain lines handed one by one to the caller's LineSink: a header
 * with the index and a row of stars, then each field behind a fixed-width label, numbers as
 * eight-digit hexadecimal and lists as a count line followed by numbered entries, then an empty
 * line. An index outside the reportable range, a null list or a missing record yields the single
 * bad-index line instead.
 */
#include "monitor/property_report.h"

namespace qx::monitor {

namespace {

// Numbers print as eight upper-case hexadecimal digits and "h": 31 is "0000001Fh".
QString Hex(std::uint32_t value) {
  // arg pads to eight digits with zeros and toUpper then lifts the letters, so 255 reads
  // "000000FFh"; a 32-bit value never needs more than eight digits.
  return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper() + QLatin1Char('h');
}

// A count line, then one line an entry: entry label, position, two blanks, the entry.
void AddList(const LineSink& addLine, const QString& label, const QString& entryLabel,
             const QStringList& entries) {
  // Entries number from 0: a list of two gives the count line ending in 2, then entries 0 and 1;
  // an empty list gives only the count line ending in 0.
  addLine(label + QString::number(entries.size()));
  for (qsizetype i = 0; i < entries.size(); ++i) {
    addLine(entryLabel + QString::number(i) + QStringLiteral("  ") + entries[i]);
  }
}

void AddFields(const TUSBPnPInfo& r, const LineSink& addLine) {
  // The labels come in fixed widths so that the values line up in groups.
  addLine(QStringLiteral("DeviceID     ") + Hex(r.DeviceID()));
  addLine(QStringLiteral("DevPath      ") + r.DevicePath());
  addLine(QStringLiteral("Capabilities ") + Hex(r.Capabilities()));
  addLine(QStringLiteral("ClassDescr   ") + r.ClassDescr());
  addLine(QStringLiteral("ClassGUID    ") + r.ClassGUID());
  addLine(QStringLiteral("ConfigFlags  ") + Hex(r.ConfigFlags()));
  addLine(QStringLiteral("DeviceDescr  ") + r.DeviceDescr());
  addLine(QStringLiteral("Driver       ") + r.Driver());
  addLine(QStringLiteral("FriendlyName ") + r.FriendlyName());
  AddList(addLine, QStringLiteral("CompatibleIDs       "), QStringLiteral("CompatibleIDs "),
          r.CompatibleIDs());
  AddList(addLine, QStringLiteral("HardwareID       "), QStringLiteral("HardwareID "), r.HardwareID());
  addLine(QStringLiteral("Mfg     ") + r.Mfg());
  AddList(addLine, QStringLiteral("LowerFilters       "), QStringLiteral("LowerFilters "),
          r.LowerFilters());
  AddList(addLine, QStringLiteral("UpperFilters       "), QStringLiteral("UpperFilters "),
          r.UpperFilters());
  addLine(QStringLiteral("Address ") + r.Address());
  addLine(QStringLiteral("BusNumber       ") + Hex(r.BusNumber()));
  addLine(QStringLiteral("BusType         ") + r.BusType());
  addLine(QStringLiteral("Characteristics ") + r.Characteristics());
  addLine(QStringLiteral("DevType         ") + Hex(r.DevType()));
  addLine(QStringLiteral("EnumeratorName  ") + r.EnumeratorName());
  addLine(QStringLiteral("Exclusive       ") + Hex(r.Exclusive()));
  addLine(QStringLiteral("LegacyBusType   ") + Hex(r.LegacyBusType()));
  addLine(QStringLiteral("LocationInfo    ") + r.LocationInfo());
  addLine(QStringLiteral("PhysDevObjName  ") + r.PhysDevObjName());
  addLine(QStringLiteral("SecuritySDS     ") + r.SecuritySDS());
  addLine(QStringLiteral("Service         ") + r.Service());
  addLine(QStringLiteral("UINumber        ") + Hex(r.UINumber()));
  addLine(QStringLiteral("UINumberFormat  ") + r.UINumberFormat());
}

const TUSBPnPInfo* RecordAt(std::int32_t index, const DeviceList* devices) {
  // The range check comes first, so index 6 is refused even when the list holds seven records, and
  // a null list is refused before it is read.
  if (index < kFirstReportableIndex || index > kLastReportableIndex || devices == nullptr) {
    return nullptr;
  }
  // An index inside the range but past the list's end, such as 3 in a list of three, has no
  // record; a slot holding no object gives null too, and both are reported as a bad index.
  if (static_cast<std::size_t>(index) >= devices->size()) return nullptr;
  return (*devices)[static_cast<std::size_t>(index)].get();
}

}  // namespace

void ReportDeviceProperties(std::int32_t index, const DeviceList* devices, const LineSink& addLine) {
  const TUSBPnPInfo* record = RecordAt(index, devices);
  if (record == nullptr) {
    addLine(kBadIndexLine);
    return;
  }
  // The header is the fixed label, the index and a blank, then 53 stars: index 2 gives the label,
  // "2 " and the stars.
  addLine(QStringLiteral("УСТРОЙСТВО    - ") + QString::number(index) + QLatin1Char(' ') +
          QString(53, QLatin1Char('*')));
  AddFields(*record, addLine);
  // The closing empty line sets this report apart from whatever the log gets next.
  addLine(QString());
}

}  // namespace qx::monitor
