#pragma once
// The record of one attached interface unit and the discovery that builds the list of
// them. Every field is filled once, by the constructor, through the three bounded
// readers, and never changes afterwards.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/device_source.h"

namespace qx {

// Buffer sizes of the readers: a value that does not fit reads as empty (or 0).
inline constexpr std::size_t kTextPropertyBytes = 257;
inline constexpr std::size_t kListPropertyBytes = 16384;
inline constexpr std::size_t kNumberPropertyBytes = 4;

QString GetRegistryPropertyString(DeviceSource& source, const DeviceSource::Device& device,
                                  std::uint32_t prop);
QStringList GetRegistryPropertyStringList(DeviceSource& source, const DeviceSource::Device& device,
                                          std::uint32_t prop);
std::uint32_t GetRegistryPropertyDWord(DeviceSource& source, const DeviceSource::Device& device,
                                       std::uint32_t prop);

class TUSBPnPInfo {
 public:
  TUSBPnPInfo(DeviceSource& source, const DeviceSource::Device& device);

  std::uint32_t DeviceID() const { return FDeviceID; }
  const QString& DevicePath() const { return FDevicePath; }
  std::uint32_t Capabilities() const { return FCapabilities; }
  const QString& ClassDescr() const { return FClassDescr; }
  const QString& ClassGUID() const { return FClassGUID; }
  const QStringList& CompatibleIDs() const { return FCompatibleIDs; }
  std::uint32_t ConfigFlags() const { return FConfigFlags; }
  const QString& DeviceDescr() const { return FDeviceDescr; }
  const QString& Driver() const { return FDriver; }
  const QString& FriendlyName() const { return FFriendlyName; }
  const QStringList& HardwareID() const { return FHardwareID; }
  const QStringList& LowerFilters() const { return FLowerFilters; }
  const QString& Mfg() const { return FMfg; }
  const QStringList& UpperFilters() const { return FUpperFilters; }
  const QString& Address() const { return FAddress; }
  std::uint32_t BusNumber() const { return FBusNumber; }
  const QString& BusType() const { return FBusType; }
  const QString& Characteristics() const { return FCharacteristics; }
  std::uint32_t DevType() const { return FDevType; }
  const QString& EnumeratorName() const { return FEnumeratorName; }
  std::uint32_t Exclusive() const { return FExclusive; }
  std::uint32_t LegacyBusType() const { return FLegacyBusType; }
  const QString& LocationInfo() const { return FLocationInfo; }
  const QString& PhysDevObjName() const { return FPhysDevObjName; }
  const QString& SecuritySDS() const { return FSecuritySDS; }
  const QString& Service() const { return FService; }
  std::uint32_t UINumber() const { return FUINumber; }
  const QString& UINumberFormat() const { return FUINumberFormat; }

  // Whether one of the hardware ids names the unit: upper-cased, compared as a whole.
  bool IsQXC2207() const;

 private:
  std::uint32_t FDeviceID;
  QString FDevicePath;
  std::uint32_t FCapabilities;
  QString FClassDescr;
  QString FClassGUID;
  QStringList FCompatibleIDs;
  std::uint32_t FConfigFlags;
  QString FDeviceDescr;
  QString FDriver;
  QString FFriendlyName;
  QStringList FHardwareID;
  QStringList FLowerFilters;
  QString FMfg;
  QStringList FUpperFilters;
  QString FAddress;
  std::uint32_t FBusNumber;
  QString FBusType;
  QString FCharacteristics;
  std::uint32_t FDevType;
  QString FEnumeratorName;
  std::uint32_t FExclusive;
  std::uint32_t FLegacyBusType;
  QString FLocationInfo;
  QString FPhysDevObjName;
  QString FSecuritySDS;
  QString FService;
  std::uint32_t FUINumber;
  QString FUINumberFormat;
};

// An owning list of records in the platform's order.
using DeviceList = std::vector<std::unique_ptr<TUSBPnPInfo>>;

// Replaces `list` by a new list of the attached units: the old list and its records go
// first, and `list` holds the new (possibly empty) list before anything else is asked.
// Reports nothing: a failure anywhere only yields fewer records.
void EnumerateDevices(std::unique_ptr<DeviceList>& list, DeviceSource& source);

}  // namespace qx
