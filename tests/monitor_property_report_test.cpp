// The property report of one unit record: exact lines for empty and filled records, and
// the positions that can be reported.

#include <gtest/gtest.h>

#include "support/monitor_print.h"

#include <QStringList>

#include "monitor/property_report.h"
#include "support/monitor_fakes.h"

namespace {

using qx::DeviceList;
using qx::TUSBPnPInfo;
using qx::monitor::ReportDeviceProperties;
using qx::testing::FakeDeviceSource;
namespace property = qx::property;

// Fifty-three asterisks that end the header line of each reported record.
const QString kStars = QString(53, QLatin1Char('*'));

class PropertyReportTest : public ::testing::Test {
 protected:
  // Records of every unit the source holds, in order.
  DeviceList Records() {
    // Builds one TUSBPnPInfo per fake unit, in the order of source.units. Every record reads from
    // the same `source` through its unit's device.
    DeviceList list;
    for (const auto& unit : source.units) {
      list.push_back(std::make_unique<TUSBPnPInfo>(source, unit.device));
    }
    return list;
  }

  // Gathers every line ReportDeviceProperties hands to the callback, so a test compares the whole
  // output, including its final empty line.
  QStringList Report(std::int32_t index, const DeviceList* devices) {
    QStringList lines;
    ReportDeviceProperties(index, devices, [&](const QString& line) { lines.append(line); });
    return lines;
  }

  FakeDeviceSource source;
};

// With no properties set, text fields print nothing after their label, numbers print as 00000000h,
// and lists print a count of 0 with no item lines. DevPath still comes from the unit itself. The
// header number is the index asked for, and the record ends with an empty line.
TEST_F(PropertyReportTest, RecordWithoutPropertiesPrintsEmptyTextsZeroNumbersAndEmptyLists) {
  source.units.push_back({{0, "/dev/bus/usb/001/004", "k"}, {}});
  const DeviceList devices = Records();

  const QStringList expected = {
      QStringLiteral("УСТРОЙСТВО    - 0 ") + kStars,
      QStringLiteral("DeviceID     00000000h"),
      QStringLiteral("DevPath      /dev/bus/usb/001/004"),
      QStringLiteral("Capabilities 00000000h"),
      QStringLiteral("ClassDescr   "),
      QStringLiteral("ClassGUID    "),
      QStringLiteral("ConfigFlags  00000000h"),
      QStringLiteral("DeviceDescr  "),
      QStringLiteral("Driver       "),
      QStringLiteral("FriendlyName "),
      QStringLiteral("CompatibleIDs       0"),
      QStringLiteral("HardwareID       0"),
      QStringLiteral("Mfg     "),
      QStringLiteral("LowerFilters       0"),
      QStringLiteral("UpperFilters       0"),
      QStringLiteral("Address "),
      QStringLiteral("BusNumber       00000000h"),
      QStringLiteral("BusType         "),
      QStringLiteral("Characteristics "),
      QStringLiteral("DevType         00000000h"),
      QStringLiteral("EnumeratorName  "),
      QStringLiteral("Exclusive       00000000h"),
      QStringLiteral("LegacyBusType   00000000h"),
      QStringLiteral("LocationInfo    "),
      QStringLiteral("PhysDevObjName  "),
      QStringLiteral("SecuritySDS     "),
      QStringLiteral("Service         "),
      QStringLiteral("UINumber        00000000h"),
      QStringLiteral("UINumberFormat  "),
      QString(),
  };
  EXPECT_EQ(Report(0, &devices), expected);
}

TEST_F(PropertyReportTest, FilledRecordPrintsEveryFieldInOrder) {
  // This unit takes position 0, so the unit under test lands at index 1 and its header reads "-
  // 1".
  auto& filler = source.AddInterfaceUnit(1, "/dev/bus/usb/001/002", "unused");
  // The third argument shows up in the report as PhysDevObjName.
  auto& unit = source.AddInterfaceUnit(0x1F, "/dev/bus/usb/003/017", "QXC2207 #2");
  auto& p = unit.properties;
  using F = FakeDeviceSource;
  // Numbers print as eight upper-case hex digits followed by "h". For example, 0x84 gives
  // 00000084h and 0xABCDEF01 gives ABCDEF01h.
  p[property::kCapabilities] = F::Number(0x84);
  p[property::kClass] = F::Text("USB");
  p[property::kClassGuid] = F::Text("{36fc9e60-c465-11cf-8056-444553540000}");
  p[property::kConfigFlags] = F::Number(0);
  p[property::kDeviceDesc] = F::Text("Interface unit");
  p[property::kDriver] = F::Text("usb");
  p[property::kFriendlyName] = F::Text("QXC2207");
  // A list prints its count, then one line per item: the label, the item's index, two blanks and
  // the item.
  p[property::kCompatibleIds] = F::List({"USB\\Class_ff&SubClass_00&Prot_00", "USB\\Class_ff&SubClass_00",
                                         "USB\\Class_ff"});
  p[property::kHardwareId] = F::List({"USB\\VID_BBBB&PID_4470&REV_0001", "USB\\VID_BBBB&PID_4470"});
  p[property::kMfg] = F::Text("QX");
  // LowerFilters is never set, so it still prints a count of 0 with no item lines.
  p[property::kUpperFilters] = F::List({"upper"});
  p[property::kAddress] = F::Text("17");
  p[property::kBusNumber] = F::Number(3);
  p[property::kBusTypeGuid] = F::Text("usb");
  p[property::kCharacteristics] = F::Text("100");
  p[property::kDevType] = F::Number(0xABCDEF01);
  p[property::kEnumeratorName] = F::Text("USB");
  p[property::kExclusive] = F::Number(1);
  p[property::kLegacyBusType] = F::Number(0xFFFFFFFF);
  p[property::kLocationInformation] = F::Text("Port_#0002.Hub_#0003");
  p[property::kSecuritySds] = F::Text("D:P");
  p[property::kService] = F::Text("usbfs");
  p[property::kUiNumber] = F::Number(2);
  p[property::kUiNumberDescFormat] = F::Text("Port %1!u!");
  (void)filler;
  const DeviceList devices = Records();

  const QStringList expected = {
      QStringLiteral("УСТРОЙСТВО    - 1 ") + kStars,
      QStringLiteral("DeviceID     0000001Fh"),
      QStringLiteral("DevPath      /dev/bus/usb/003/017"),
      QStringLiteral("Capabilities 00000084h"),
      QStringLiteral("ClassDescr   USB"),
      QStringLiteral("ClassGUID    {36fc9e60-c465-11cf-8056-444553540000}"),
      QStringLiteral("ConfigFlags  00000000h"),
      QStringLiteral("DeviceDescr  Interface unit"),
      QStringLiteral("Driver       usb"),
      QStringLiteral("FriendlyName QXC2207"),
      QStringLiteral("CompatibleIDs       3"),
      QStringLiteral("CompatibleIDs 0  USB\\Class_ff&SubClass_00&Prot_00"),
      QStringLiteral("CompatibleIDs 1  USB\\Class_ff&SubClass_00"),
      QStringLiteral("CompatibleIDs 2  USB\\Class_ff"),
      QStringLiteral("HardwareID       2"),
      QStringLiteral("HardwareID 0  USB\\VID_BBBB&PID_4470&REV_0001"),
      QStringLiteral("HardwareID 1  USB\\VID_BBBB&PID_4470"),
      QStringLiteral("Mfg     QX"),
      QStringLiteral("LowerFilters       0"),
      QStringLiteral("UpperFilters       1"),
      QStringLiteral("UpperFilters 0  upper"),
      QStringLiteral("Address 17"),
      QStringLiteral("BusNumber       00000003h"),
      QStringLiteral("BusType         usb"),
      QStringLiteral("Characteristics 100"),
      QStringLiteral("DevType         ABCDEF01h"),
      QStringLiteral("EnumeratorName  USB"),
      QStringLiteral("Exclusive       00000001h"),
      QStringLiteral("LegacyBusType   FFFFFFFFh"),
      QStringLiteral("LocationInfo    Port_#0002.Hub_#0003"),
      QStringLiteral("PhysDevObjName  QXC2207 #2"),
      QStringLiteral("SecuritySDS     D:P"),
      QStringLiteral("Service         usbfs"),
      QStringLiteral("UINumber        00000002h"),
      QStringLiteral("UINumberFormat  Port %1!u!"),
      QString(),
  };
  EXPECT_EQ(Report(1, &devices), expected);
}

// Seven records exist, but only positions 0 to 5 are reported. Any other index, an index past the
// list, an empty list or a null list all give the single refusal line.
TEST_F(PropertyReportTest, OnlyPositionsZeroToFiveOfExistingRecordsAreReported) {
  // Gives units 0 to 6 the device ids 0 to 6 and paths ending 001 to 007.
  for (std::uint32_t i = 0; i < 7; ++i) {
    source.AddInterfaceUnit(i, "/dev/bus/usb/001/00" + std::to_string(i + 1), "unit");
  }
  const DeviceList seven = Records();
  DeviceList two;
  // A two-record list built from the first two units, so index 2 names no record.
  two.push_back(std::make_unique<TUSBPnPInfo>(source, source.units[0].device));
  two.push_back(std::make_unique<TUSBPnPInfo>(source, source.units[1].device));
  const DeviceList none;

  struct Case {
    std::int32_t index;
    const DeviceList* devices;
  };
  const Case refused[] = {
      {-1, &seven},          // nothing selected
      {INT32_MIN, &seven},
      {6, &seven},           // the record exists, but only six can be reported
      {INT32_MAX, &seven},
      {2, &two},             // no such record
      {0, &none},
      {0, nullptr},          // no enumeration yet
  };
  // Each refused case must produce exactly one line, never a partial report.
  for (const Case& c : refused) {
    EXPECT_EQ(Report(c.index, c.devices), QStringList{QStringLiteral("Неправильный индекс устройства !!!")})
        << c.index;
  }

  // Position 5 is the last one accepted. DeviceID 00000005h confirms the report used the record at
  // that position.
  const QStringList last = Report(5, &seven);
  ASSERT_FALSE(last.isEmpty());
  EXPECT_EQ(last.first(), QStringLiteral("УСТРОЙСТВО    - 5 ") + kStars);
  EXPECT_EQ(last[1], QStringLiteral("DeviceID     00000005h"));
}

}  // namespace
