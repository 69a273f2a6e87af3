#pragma once
// Owning holders for libudev objects and the log category of the udev side. Only the udev
// device source and watcher include this (and with it libudev.h).

#include <QLoggingCategory>
#include <libudev.h>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcUdev)

namespace qx::udev_handles {

struct UdevUnref {
  void operator()(udev* p) const { udev_unref(p); }
};
struct DeviceUnref {
  void operator()(udev_device* p) const { udev_device_unref(p); }
};
struct EnumerateUnref {
  void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
};
struct MonitorUnref {
  void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
};

using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using DevicePtr = std::unique_ptr<udev_device, DeviceUnref>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, EnumerateUnref>;
using MonitorPtr = std::unique_ptr<udev_monitor, MonitorUnref>;

}  // namespace qx::udev_handles
