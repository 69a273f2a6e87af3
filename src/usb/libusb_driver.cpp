#include "usb/libusb_driver.h"

#include <fcntl.h>
#include <libusb.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/protocol.h"
#include "usb/warning_throttle.h"

Q_LOGGING_CATEGORY(lcUsb, "qx.usb")

namespace qx {

namespace {

struct TransferDeleter {
  void operator()(libusb_transfer* t) const { libusb_free_transfer(t); }
};

// Control requests answer within this bound; the unit never takes longer for one.
constexpr unsigned kControlTimeoutMs = 1000;
// Larger control data stages are not something the unit has: refuse them.
constexpr std::size_t kMaxControlDataStage = 4096;
constexpr int kInterface = 0;

OpenFailure failureFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return OpenFailure::PermissionDenied;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return OpenFailure::NotFound;
    case EBUSY:
      return OpenFailure::Busy;
    default:
      return OpenFailure::Other;
  }
}

OpenFailure failureFromLibusb(int error) {
  switch (error) {
    case LIBUSB_ERROR_ACCESS:
      return OpenFailure::PermissionDenied;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return OpenFailure::NotFound;
    case LIBUSB_ERROR_BUSY:
      return OpenFailure::Busy;
    default:
      return OpenFailure::Other;
  }
}

}  // namespace

// The libusb context and the one thread that handles its events (and so runs every
// transfer's completion). Devices and handles keep it alive.
struct LibusbDriver::Context {
  struct SharedDevice;

  // The holders of what libusb and the kernel hand out. They are members of the context
  // and its devices, so they are declared inside it and share its linkage.
  struct ContextDeleter {
    void operator()(libusb_context* c) const { libusb_exit(c); }
  };
  struct DeviceHandleDeleter {
    void operator()(libusb_device_handle* h) const { libusb_close(h); }
  };
  class UniqueFd {
   public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
      if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

   private:
    int fd_;
  };

  std::unique_ptr<libusb_context, ContextDeleter> ctx;
  std::thread events;
  std::atomic<bool> stopping{false};
  std::mutex registryMutex;
  std::map<std::string, std::weak_ptr<SharedDevice>> registry;  // by device node

  Context() {
    libusb_context* raw = nullptr;
    const int rc = libusb_init(&raw);
    if (rc != 0) {
      qCWarning(lcUsb) << "Could not initialise libusb:" << libusb_error_name(rc);
      return;
    }
    ctx.reset(raw);
    events = std::thread([this] { handleEvents(); });
  }

  ~Context() {
    if (!ctx) return;
    stopping = true;
    libusb_interrupt_event_handler(ctx.get());
    events.join();
  }

  void handleEvents() {
    while (!stopping) {
      // The time-out only bounds how long a missed wake-up could delay the shutdown.
      timeval tv{1, 0};
      const int rc = libusb_handle_events_timeout_completed(ctx.get(), &tv, nullptr);
      if (rc != 0 && rc != LIBUSB_ERROR_INTERRUPTED) {
        qCWarning(lcUsb) << "libusb event handling failed:" << libusb_error_name(rc);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
};

// One opened unit, shared by every handle on its device node. Interface 0 is claimed
// once, here, because the kernel lets only one claim per interface and file.
struct LibusbDriver::Context::SharedDevice {
  std::shared_ptr<Context> context;
  std::string path;
  UniqueFd fd;  // the node we opened; libusb does not close a wrapped descriptor
  std::unique_ptr<libusb_device_handle, DeviceHandleDeleter> handle;
  bool claimed = false;
  std::atomic<bool> gone{false};
  // Transfers that fail repeat their warning every pass while a fault lasts; control and
  // bulk runs are counted apart so that a key press that works does not end a bulk run.
  WarningThrottle bulkWarnings;
  WarningThrottle controlWarnings;
  WarningThrottle clearHaltWarnings;  // a halt that will not clear is tried every pass
  // The handles open on the unit, so that a reset can end what is in flight on each.
  std::mutex handlesMutex;
  std::vector<DeviceHandle*> handles;
  std::mutex resetMutex;  // one reset at a time

  SharedDevice(std::shared_ptr<Context> c, std::string p, int f)
      : context(std::move(c)), path(std::move(p)), fd(f) {}

  ~SharedDevice() {
    if (claimed && !gone) libusb_release_interface(handle.get(), kInterface);
    handle.reset();  // before fd closes (member order) and before the context may end
  }

  void markGone(const char* why) {
    if (!gone.exchange(true)) qCWarning(lcUsb).noquote() << "Unit at" << QString::fromStdString(path) << "has gone:" << why;
  }
};

namespace {

using SharedDevice = LibusbDriver::Context::SharedDevice;

TransferEnd transferEnd(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return TransferEnd::Ok;
    case LIBUSB_TRANSFER_CANCELLED: return TransferEnd::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE: return TransferEnd::NoDevice;
    case LIBUSB_TRANSFER_STALL: return TransferEnd::Stall;
    case LIBUSB_TRANSFER_TIMED_OUT: return TransferEnd::TimedOut;
    // EPROTO, EILSEQ, ETIME, ECOMM, ENOSR and the like: the packet was damaged or lost
    // on the bus, the unit is still there. A gone unit answers ENODEV or ESHUTDOWN
    // (NO_DEVICE) on this transfer or the next.
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_OVERFLOW: return TransferEnd::BusError;
  }
  return TransferEnd::BusError;
}

class LibusbHandle : public DeviceHandle {
 public:
  explicit LibusbHandle(std::shared_ptr<SharedDevice> device) : device_(std::move(device)) {
    std::lock_guard lock(device_->handlesMutex);
    device_->handles.push_back(this);
  }

  ~LibusbHandle() override {
    cancel();  // a transfer in flight must never be freed
    std::lock_guard lock(device_->handlesMutex);
    std::erase(device_->handles, this);
  }

  bool submit(std::uint32_t ioControlCode, std::span<std::uint8_t> record, Completion& done) override;
  bool cancel() override;
  Recovery clearHalt(std::uint8_t endpoint) override;
  Recovery reset() override;

 private:
  // One libusb transfer and what its completion writes to. Kept in a pool and reused,
  // so that a streaming loop does not allocate a transfer a pass.
  struct Request {
    LibusbHandle* owner = nullptr;
    std::unique_ptr<libusb_transfer, TransferDeleter> transfer;
    std::span<std::uint8_t> record;
    Completion* done = nullptr;
    bool control = false;
    std::vector<std::uint8_t> controlBuffer;  // setup packet + data stage
  };

  static void LIBUSB_CALL onTransferDone(libusb_transfer* transfer);
  void complete(Request* request);
  Request* takeRequest();
  void releaseRequest(Request* request);  // with mutex_ held
  bool refuse(const std::string& why);
  void warnAboutEnd(const Request& request, libusb_transfer_status status);
  Recovery gone(int rc);
  void cancelEveryHandle();

  std::shared_ptr<SharedDevice> device_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::unique_ptr<Request>> requests_;  // every request ever made
  std::vector<Request*> free_;
  std::vector<Request*> inFlight_;
  // The bulk transfer size the caller asked for. The unit's former host driver cut bulk
  // requests into pieces of this size; libusb cuts a transfer into URBs by itself (as the
  // kernel's capabilities allow) and hands back one whole screen either way, so the
  // value is kept only to acknowledge the request.
  std::atomic<std::uint32_t> transferSize_{0};
};

bool LibusbHandle::refuse(const std::string& why) {
  qCWarning(lcUsb) << "Request refused:" << why.c_str();
  return false;
}

LibusbHandle::Request* LibusbHandle::takeRequest() {
  std::lock_guard lock(mutex_);
  if (free_.empty()) {
    auto request = std::make_unique<Request>();
    request->owner = this;
    request->transfer.reset(libusb_alloc_transfer(0));
    if (!request->transfer) return nullptr;
    free_.push_back(request.get());
    requests_.push_back(std::move(request));
    inFlight_.reserve(requests_.size());
  }
  Request* request = free_.back();
  free_.pop_back();
  return request;
}

void LibusbHandle::releaseRequest(Request* request) {
  request->done = nullptr;
  request->record = {};
  free_.push_back(request);
}

bool LibusbHandle::submit(std::uint32_t ioControlCode, std::span<std::uint8_t> record, Completion& done) {
  if (device_->gone) return false;  // at once, and quietly: the loss was logged once
  wire::RecordFault fault = wire::RecordFault::None;
  const std::optional<wire::ParsedRequest> parsed = wire::parseRequest(ioControlCode, record, &fault);
  if (!parsed) return refuse("malformed record: " + wire::describeFault(fault, ioControlCode, record));
  if (parsed->kind == wire::RequestKind::Control && parsed->length > kMaxControlDataStage)
    return refuse("a control data stage of " + std::to_string(parsed->length) + " bytes, larger than the unit has");

  if (parsed->kind == wire::RequestKind::SetTransferSize) {
    transferSize_ = parsed->transferSize;
    done.finish(TransferEnd::Ok, 0);
    return true;
  }

  Request* request = takeRequest();
  if (request == nullptr) return refuse("out of memory");
  request->record = record;
  request->done = &done;
  request->control = parsed->kind == wire::RequestKind::Control;
  libusb_transfer* transfer = request->transfer.get();
  libusb_device_handle* handle = device_->handle.get();

  if (request->control) {
    // The record's first 8 bytes are the setup packet as it goes on the bus.
    request->controlBuffer.assign(LIBUSB_CONTROL_SETUP_SIZE + parsed->length, 0);
    std::copy_n(record.begin(), LIBUSB_CONTROL_SETUP_SIZE, request->controlBuffer.begin());
    if ((parsed->requestType & LIBUSB_ENDPOINT_IN) == 0)
      std::copy_n(record.begin() + wire::kHeaderSize, parsed->length,
                  request->controlBuffer.begin() + LIBUSB_CONTROL_SETUP_SIZE);
    libusb_fill_control_transfer(transfer, handle, request->controlBuffer.data(), &onTransferDone, request,
                                 kControlTimeoutMs);
  } else {
    // No libusb time-out: the caller bounds its wait and cancels what is still in flight.
    libusb_fill_bulk_transfer(transfer, handle, parsed->endpoint, record.data() + wire::kHeaderSize,
                              static_cast<int>(parsed->dataLength), &onTransferDone, request, 0);
  }

  {
    std::lock_guard lock(mutex_);
    inFlight_.push_back(request);  // before submitting: the completion may come at once
  }
  const int rc = libusb_submit_transfer(transfer);
  if (rc == 0) return true;

  {
    std::lock_guard lock(mutex_);
    inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), request));
    releaseRequest(request);
  }
  if (rc == LIBUSB_ERROR_NO_DEVICE) {
    device_->markGone(libusb_error_name(rc));
  } else {
    WarningThrottle& throttle = request->control ? device_->controlWarnings : device_->bulkWarnings;
    const WarningThrottle::Say say = throttle.occurred();
    if (say.first) qCWarning(lcUsb) << "Could not submit a transfer:" << libusb_error_name(rc);
    if (say.heldBack > 0) qCWarning(lcUsb) << say.heldBack << "more transfers failed since";
  }
  return false;
}

void LIBUSB_CALL LibusbHandle::onTransferDone(libusb_transfer* transfer) {
  auto* request = static_cast<Request*>(transfer->user_data);
  request->owner->complete(request);
}

void LibusbHandle::complete(Request* request) {
  libusb_transfer* transfer = request->transfer.get();
  const bool ok = transfer->status == LIBUSB_TRANSFER_COMPLETED;
  const auto bytes = static_cast<std::uint32_t>(std::max(transfer->actual_length, 0));

  if (request->control && ok && (request->record[wire::kOffReqType] & LIBUSB_ENDPOINT_IN) != 0) {
    const std::size_t n = std::min<std::size_t>(bytes, request->record.size() - wire::kHeaderSize);
    std::copy_n(request->controlBuffer.begin() + LIBUSB_CONTROL_SETUP_SIZE, n,
                request->record.begin() + wire::kHeaderSize);
  }
  warnAboutEnd(*request, transfer->status);
  // From here the caller may reuse the record and the completion.
  request->done->finish(transferEnd(transfer->status), bytes);

  std::lock_guard lock(mutex_);
  inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), request));
  releaseRequest(request);
  idle_.notify_all();
}

void LibusbHandle::warnAboutEnd(const Request& request, libusb_transfer_status status) {
  WarningThrottle& throttle = request.control ? device_->controlWarnings : device_->bulkWarnings;
  const std::uint8_t endpoint = request.transfer->endpoint;
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
      if (const std::uint64_t held = throttle.ended())
        qCWarning(lcUsb) << held << "more transfers on endpoint" << Qt::hex << endpoint << Qt::dec
                         << "had failed before this one completed";
      return;
    case LIBUSB_TRANSFER_CANCELLED:
      return;
    case LIBUSB_TRANSFER_NO_DEVICE:
      device_->markGone("transfer ended with LIBUSB_TRANSFER_NO_DEVICE");
      return;
    default:
      break;
  }
  const WarningThrottle::Say say = throttle.occurred();
  if (say.first)
    qCWarning(lcUsb) << "Transfer on endpoint" << Qt::hex << endpoint << Qt::dec << "ended with"
                     << libusb_error_name(status);
  if (say.heldBack > 0)
    qCWarning(lcUsb) << say.heldBack << "more transfers on endpoint" << Qt::hex << endpoint << Qt::dec
                     << "failed since";
}

Recovery LibusbHandle::gone(int rc) {
  device_->markGone(libusb_error_name(rc));
  return Recovery::Gone;
}

Recovery LibusbHandle::clearHalt(std::uint8_t endpoint) {
  if (device_->gone) return Recovery::Gone;
  const int rc = libusb_clear_halt(device_->handle.get(), endpoint);
  if (rc == 0) {
    if (const std::uint64_t held = device_->clearHaltWarnings.ended())
      qCWarning(lcUsb) << held << "more attempts to clear a halt had failed before this one worked";
    return Recovery::Done;
  }
  if (rc == LIBUSB_ERROR_NO_DEVICE) return gone(rc);
  const WarningThrottle::Say say = device_->clearHaltWarnings.occurred();
  if (say.first)
    qCWarning(lcUsb) << "Could not clear the halt of endpoint" << Qt::hex << endpoint << Qt::dec << ":"
                     << libusb_error_name(rc);
  if (say.heldBack > 0) qCWarning(lcUsb) << say.heldBack << "more attempts to clear a halt failed since";
  return Recovery::Failed;
}

void LibusbHandle::cancelEveryHandle() {
  std::lock_guard lock(device_->handlesMutex);
  for (DeviceHandle* handle : device_->handles) handle->cancel();
}

// libusb releases the claimed interface, resets and claims it again by itself. It
// answers NOT_FOUND both when the unit did not come back and when only that claim
// failed; it forgets the claim in the second case only, and its own claim call does
// nothing while it believes the interface held. So a release first, then a claim of our
// own tell which.
Recovery LibusbHandle::reset() {
  if (device_->gone) return Recovery::Gone;
  std::lock_guard resetting(device_->resetMutex);
  cancelEveryHandle();
  libusb_device_handle* handle = device_->handle.get();
  const int rc = libusb_reset_device(handle);
  if (rc == LIBUSB_ERROR_NO_DEVICE) return gone(rc);
  if (rc != 0 && rc != LIBUSB_ERROR_NOT_FOUND) {
    qCWarning(lcUsb) << "Could not reset the unit:" << libusb_error_name(rc);
    return Recovery::Failed;
  }
  if (rc == LIBUSB_ERROR_NOT_FOUND) {
    // Held still (the reset itself failed): the release reaches the unit, or finds it gone.
    const int release = libusb_release_interface(handle, kInterface);
    if (release == LIBUSB_ERROR_NO_DEVICE) return gone(release);
  }
  const int claim = libusb_claim_interface(handle, kInterface);  // nothing to do when held
  if (claim == LIBUSB_ERROR_NO_DEVICE || claim == LIBUSB_ERROR_NOT_FOUND) return gone(claim);
  if (claim != 0) {
    qCWarning(lcUsb) << "Could not claim interface 0 again after the reset:" << libusb_error_name(claim);
    return Recovery::Failed;
  }
  return Recovery::Done;
}

bool LibusbHandle::cancel() {
  std::unique_lock lock(mutex_);
  for (Request* request : inFlight_) {
    const int rc = libusb_cancel_transfer(request->transfer.get());
    if (rc != 0 && rc != LIBUSB_ERROR_NOT_FOUND)
      qCWarning(lcUsb) << "Could not cancel a transfer:" << libusb_error_name(rc);
  }
  // libusb completes every cancelled transfer (also on a unit that has gone), and the
  // record must not be reused before it has: wait, and say so if it takes long.
  while (!idle_.wait_for(lock, std::chrono::seconds(2), [this] { return inFlight_.empty(); }))
    qCWarning(lcUsb) << "Still waiting for" << inFlight_.size() << "cancelled transfers to end";
  return true;
}

}  // namespace

LibusbDriver::LibusbDriver() : context_(std::make_shared<Context>()) {}

LibusbDriver::~LibusbDriver() = default;

bool LibusbDriver::usable() const { return context_->ctx != nullptr; }

// The node is opened here and handed to libusb_wrap_sys_device rather than found by bus
// and address through libusb's own enumeration: the path is the unit's identity for the
// rest of the link, open(2) tells a missing node (ENOENT) from a forbidden one (EACCES),
// which the log explains to the user, and no list of every USB device is built per open.
std::unique_ptr<DeviceHandle> LibusbDriver::open(const std::string& devicePath, Access /*access*/,
                                                 OpenFailure* failure) {
  OpenFailure dummy;
  OpenFailure& why = failure ? *failure : dummy;
  why = OpenFailure::None;
  if (!context_->ctx) {
    why = OpenFailure::Other;
    return nullptr;
  }

  std::lock_guard lock(context_->registryMutex);
  std::erase_if(context_->registry, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = context_->registry.find(devicePath); it != context_->registry.end()) {
    // A unit that has gone stays gone for its old handles; a new open starts afresh.
    if (auto shared = it->second.lock(); shared && !shared->gone) return std::make_unique<LibusbHandle>(shared);
  }

  // Both directions go through the one descriptor, so it is opened read-write whatever
  // the handle is for.
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    why = failureFromErrno(error);
    qCWarning(lcUsb).noquote() << "Could not open" << QString::fromStdString(devicePath) << ":"
                               << std::strerror(error);
    return nullptr;
  }
  auto device = std::make_shared<SharedDevice>(context_, devicePath, fd);

  libusb_device_handle* raw = nullptr;
  int rc = libusb_wrap_sys_device(context_->ctx.get(), static_cast<intptr_t>(fd), &raw);
  if (rc != 0) {
    why = failureFromLibusb(rc);
    qCWarning(lcUsb).noquote() << "libusb_wrap_sys_device on" << QString::fromStdString(devicePath)
                               << "failed:" << libusb_error_name(rc);
    return nullptr;
  }
  device->handle.reset(raw);
  libusb_set_auto_detach_kernel_driver(raw, 1);  // not supported everywhere; harmless then
  rc = libusb_claim_interface(raw, kInterface);
  if (rc != 0) {
    why = failureFromLibusb(rc);
    qCWarning(lcUsb).noquote() << "Could not claim interface 0 of" << QString::fromStdString(devicePath) << ":"
                               << libusb_error_name(rc);
    return nullptr;
  }
  device->claimed = true;
  context_->registry[devicePath] = device;
  return std::make_unique<LibusbHandle>(std::move(device));
}

}  // namespace qx
