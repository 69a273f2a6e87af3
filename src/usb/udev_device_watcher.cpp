#include "usb/udev_device_watcher.h"

#include <QSocketNotifier>
#include <QTimer>
#include <utility>
#include <cerrno>
#include <cstring>

#include "usb/udev_handles.h"
#include "usb/udev_notice_drain.h"

namespace qx {

using namespace udev_handles;

namespace {

// A burst larger than this is read over several wake-ups of the event loop.
constexpr int kMaxReadsPerWake = 64;
// Wake-ups in a row that only failed before the watcher gives up on the socket.
constexpr int kMaxFailedWakes = 16;
// How long notices gather before they are delivered. A plug brings the unit's "add" and,
// once the kernel has configured it, its "bind", a few tens of milliseconds apart: read
// together they make one connect sequence, not two. Short beside a human's plugging.
constexpr int kSettleTimeMs = 300;

NoticeRead classify(const char* action) {
  if (!action) return NoticeRead::OtherAction;
  if (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0) return NoticeRead::AddOrRemove;
  if (std::strcmp(action, "bind") == 0) return NoticeRead::Bound;
  return NoticeRead::OtherAction;
}

}  // namespace

struct UdevDeviceWatcher::Impl {
  UdevPtr context;
  MonitorPtr monitor;
  std::unique_ptr<QSocketNotifier> notifier;
  Listener listener;
  NoticeFailureGuard failureGuard{kMaxFailedWakes};
  QTimer settle;
  NoticeDrainResult pending;  // read, not yet delivered
  bool givenUp = false;

  bool open() {
    context.reset(udev_new());
    if (!context) {
      qCWarning(lcUdev, "Could not create a udev context; plugging and unplugging go unnoticed");
      return false;
    }
    // "udev": the notices udev sends once its rules have run, so the device node exists
    // and carries its final permissions when the link looks for it.
    monitor.reset(udev_monitor_new_from_netlink(context.get(), "udev"));
    if (!monitor) {
      qCWarning(lcUdev, "Could not open the udev monitor: %s", std::strerror(errno));
      return false;
    }
    if (const int r = udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device");
        r < 0) {
      qCWarning(lcUdev, "Could not filter the udev monitor: %s", std::strerror(-r));
      return false;
    }
    if (const int r = udev_monitor_enable_receiving(monitor.get()); r < 0) {
      qCWarning(lcUdev, "Could not start the udev monitor: %s", std::strerror(-r));
      return false;
    }
    const int fd = udev_monitor_get_fd(monitor.get());
    if (fd < 0) {
      qCWarning(lcUdev, "The udev monitor has no socket");
      return false;
    }
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { onReadable(); });
    settle.setSingleShot(true);
    settle.setInterval(kSettleTimeMs);
    QObject::connect(&settle, &QTimer::timeout, notifier.get(), [this] { deliver(); });
    return true;
  }

  NoticeRead readOne() {
    errno = 0;
    DevicePtr device(udev_monitor_receive_device(monitor.get()));
    if (device) return classify(udev_device_get_action(device.get()));
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return NoticeRead::Drained;
    if (error == ENOBUFS) {
      qCWarning(lcUdev, "udev notices were lost; the device list is read again");
      return NoticeRead::Lost;
    }
    qCWarning(lcUdev, "Could not read a udev notice: %s", std::strerror(error));
    return NoticeRead::Failed;
  }

  void onReadable() {
    const NoticeDrainResult result = drainNotices([this] { return readOne(); }, kMaxReadsPerWake);
    pending.merge(result);
    if (!failureGuard.record(result)) {
      qCCritical(lcUdev, "The udev monitor keeps failing; plugging and unplugging go unnoticed");
      givenUp = true;
      notifier->setEnabled(false);  // for good; what was read is still delivered
    }
    // The first notice starts the wait; later ones join it rather than prolong it, so a
    // steady stream of notices cannot put the delivery off for ever.
    if (pending.changes() > 0 && !settle.isActive()) settle.start();
  }

  void deliver() {
    // Off while the listener runs: it may wait for the data thread and serve events
    // meanwhile, and a notice read then would run the connect sequence inside itself.
    notifier->setEnabled(false);
    const int changes = std::exchange(pending, {}).changes();
    const Listener call = listener;
    for (int i = 0; i < changes && call; ++i) call(kDevNodesChanged);
    if (!givenUp) notifier->setEnabled(true);
  }
};

UdevDeviceWatcher::UdevDeviceWatcher() : impl_(std::make_unique<Impl>()) {}

UdevDeviceWatcher::~UdevDeviceWatcher() = default;

bool UdevDeviceWatcher::start(Listener listener) {
  impl_->listener = std::move(listener);
  if (impl_->notifier) return true;
  if (impl_->open()) return true;
  impl_->monitor.reset();
  impl_->context.reset();
  return false;
}

}  // namespace qx
