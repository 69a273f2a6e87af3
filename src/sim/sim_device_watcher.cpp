#include "sim/sim_device_watcher.h"

#include <QObject>
#include <mutex>

#include "sim/sim_bus.h"

namespace qx::sim {

// Carries notices from the bus's thread to the receiver's. The bus may call in from any
// thread at any time, also while the watcher is being destroyed: the lock makes "post to
// the receiver" and "the receiver is gone" exclusive.
struct SimDeviceWatcher::Relay {
  std::mutex mutex;
  QObject* receiver = nullptr;  // lives on the starting thread; null once the watcher ends
  Listener listener;            // used only on the receiver's thread

  void post() {
    std::lock_guard lock(mutex);
    if (!receiver) return;
    QMetaObject::invokeMethod(
        receiver, [this] { deliver(); }, Qt::QueuedConnection);
  }

  void deliver() {
    // A queued call runs only while the receiver lives, and the relay outlives it.
    const Listener call = listener;
    if (call) call(kDevNodesChanged);
  }
};

SimDeviceWatcher::SimDeviceWatcher(std::shared_ptr<SimBus> bus)
    : bus_(std::move(bus)), relay_(std::make_shared<Relay>()) {}

SimDeviceWatcher::~SimDeviceWatcher() {
  if (listenerId_ != 0) bus_->removeListener(listenerId_);
  QObject* receiver = nullptr;
  {
    std::lock_guard lock(relay_->mutex);
    receiver = relay_->receiver;
    relay_->receiver = nullptr;
  }
  delete receiver;  // takes its pending notices with it
}

bool SimDeviceWatcher::start(Listener listener) {
  relay_->listener = std::move(listener);
  if (listenerId_ != 0) return true;
  {
    std::lock_guard lock(relay_->mutex);
    relay_->receiver = new QObject;
  }
  std::weak_ptr<Relay> relay = relay_;
  listenerId_ = bus_->addListener([relay](const SimBusEvent&) {
    if (const auto alive = relay.lock()) alive->post();
  });
  return true;
}

}  // namespace qx::sim
