#include "sim/sim_unit.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "link/protocol.h"
#include "sim/sim_log.h"
#include "sim/sim_request.h"

namespace qx::sim {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// The garbage screens' bytes: a fixed sequence per seed, so a failing test can be rerun.
// Outside the anonymous namespace, as RequestLog below, because the unit's core holds one.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// The newest kLogCapacity requests, oldest first. Once full, a new entry takes the place
// and the storage of the oldest, so a unit that streams for hours logs without allocating.
class RequestLog {
 public:
  std::size_t size() const { return entries_.size(); }
  LoggedRequest& operator[](std::size_t i) { return entries_[(first_ + i) % entries_.size()]; }
  const LoggedRequest& front() const { return entries_[first_]; }

  // The slot for the newest entry; the caller sets every field.
  LoggedRequest& append() {
    if (entries_.size() < SimUnit::kLogCapacity) return entries_.emplace_back();
    LoggedRequest& oldest = entries_[first_];
    first_ = (first_ + 1) % entries_.size();
    return oldest;
  }

  void clear() {
    entries_.clear();
    first_ = 0;
  }

  std::vector<LoggedRequest> inOrder() const {
    std::vector<LoggedRequest> out(entries_.begin() + static_cast<std::ptrdiff_t>(first_), entries_.end());
    out.insert(out.end(), entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(first_));
    return out;
  }

 private:
  std::vector<LoggedRequest> entries_;
  std::size_t first_ = 0;  // where the oldest entry is
};

struct SimUnit::Core {
  struct Request {
    std::uint64_t sequence;
    std::uint64_t handle;
    std::uint64_t generation;  // of the plug-in the request belongs to
    UnitRequest parsed;
    std::span<std::uint8_t> record;
    Completion* done;
    Clock::time_point due;
    bool cancelled = false;
  };

  // What the worker needs to serve a request without holding the lock.
  struct ServeSettings {
    bool garbage = false;
    std::optional<std::uint32_t> shortBytes;
    BlockOrder order = BlockOrder::InOrder;
    std::uint64_t screenNumber = 0;
  };

  Core(std::string unitName, std::uint32_t seed) : name(std::move(unitName)), garbageRandom(seed) {
    worker = std::thread([this] { run(); });
  }

  // ---- state, guarded by `mutex` ---------------------------------------------------
  const std::string name;
  Instrument instrument;  // thread-safe on its own
  mutable std::mutex mutex;
  std::condition_variable workerWake;    // a request, a fault change, an unplug, the end
  std::condition_variable requestEnded;  // cancel() waits on it
  std::list<Request> queue;              // accepted, in submit order
  std::list<Request> spareNodes;         // ended requests' nodes, reused by the next ones
  std::map<std::uint64_t, std::size_t> outstanding;  // by handle, queued or being served
  std::uint64_t nextHandle = 1;
  std::uint64_t nextSequence = 1;
  RequestLog log;

  double frameRate = kDefaultFrameRate;
  BlockOrder blockOrder = BlockOrder::InOrder;
  bool stalled = false;
  bool refusing = false;
  bool garbage = false;
  std::optional<std::uint32_t> shortBytes;
  OpenFailure openFailure = OpenFailure::None;
  unsigned busErrorsLeft = 0;
  bool endpointHalted = false;
  std::uint64_t resets = 0;
  bool pluggedIn = true;
  std::uint64_t generation = 0;  // moves on at every unplug, so older handles stay dead
  bool shuttingDown = false;
  std::map<std::uint8_t, std::uint32_t> transferSizes;
  const Clock::time_point epoch = Clock::now();  // the frame grid starts here
  std::optional<Clock::time_point> lastScreenDue;
  std::uint64_t screensServed = 0;
  std::uint64_t servingSequence = 0;  // of the request the worker is answering, 0: none

  // ---- the worker's own ------------------------------------------------------------
  Instrument::LiveScreen shown;  // what the instrument's screen holds
  // `shown` packed in block order, as it was at its last repaint.
  std::vector<std::uint8_t> packed = std::vector<std::uint8_t>(screen::kTransferBytes);
  std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(screen::kTransferBytes);  // for short screens
  SplitMix64 garbageRandom;
  std::thread worker;

  // ---- the request side --------------------------------------------------------------

  std::uint64_t attachHandle() {
    std::lock_guard lock(mutex);
    const std::uint64_t id = nextHandle++;
    outstanding[id] = 0;
    return id;
  }

  void detachHandle(std::uint64_t handle) {
    std::lock_guard lock(mutex);
    outstanding.erase(handle);
  }

  bool submit(std::uint64_t handle, std::uint64_t handleGeneration, Access access, std::uint32_t code,
              std::span<std::uint8_t> record, Completion& done) {
    const UnitRequestCheck parsed = checkUnitRequest(code, record);
    std::unique_lock lock(mutex);
    LoggedRequest& entry = logEntry(code, access, record);
    std::string refusal;
    if (shuttingDown) refusal = "the unit is gone";
    else if (!pluggedIn || handleGeneration != generation) refusal = "the unit was unplugged";
    else if (refusing) refusal = "refusing (fault)";
    else if (!parsed.ok) refusal = parsed.reason;
    if (!refusal.empty()) {
      qCDebug(lcSim) << name.c_str() << "refuses request" << entry.sequence << ":" << refusal.c_str();
      entry.outcome = RequestOutcome::Refused;
      entry.refusal = std::move(refusal);
      return false;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point due = now;
    if (std::holds_alternative<ScreenRequest>(parsed.request)) due = nextScreenDue(now);
    if (const auto* size = std::get_if<SetTransferSizeRequest>(&parsed.request))
      transferSizes[size->endpoint] = size->size;
    enqueue({entry.sequence, handle, generation, parsed.request, record, &done, due});
    ++outstanding[handle];
    // Woken with the lock held, the worker would only block on it again.
    lock.unlock();
    workerWake.notify_one();
    return true;
  }

  // Streaming submits a request a screen; reusing the nodes of ended ones keeps that
  // free of allocation.
  void enqueue(Request request) {
    if (spareNodes.empty()) {
      queue.push_back(request);
      return;
    }
    spareNodes.front() = request;
    queue.splice(queue.end(), spareNodes, spareNodes.begin());
  }

  bool cancel(std::uint64_t handle) {
    std::unique_lock lock(mutex);
    for (Request& r : queue) {
      if (r.handle == handle) r.cancelled = true;
    }
    workerWake.notify_one();
    requestEnded.wait(lock, [&] {
      auto it = outstanding.find(handle);
      return it == outstanding.end() || it->second == 0;
    });
    return !shuttingDown;
  }

  // Screens come on a fixed grid of frame times: the next one after the last screen
  // promised, and never one that is already past.
  Clock::time_point nextScreenDue(Clock::time_point now) {
    if (frameRate <= 0) return now;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / frameRate));
    if (period <= Clock::duration::zero()) return now;
    const auto framesSinceEpoch = (now - epoch + period - Clock::duration(1)) / period;
    Clock::time_point due = epoch + framesSinceEpoch * period;
    if (lastScreenDue && *lastScreenDue + period > due) due = *lastScreenDue + period;
    lastScreenDue = due;
    return due;
  }

  // ---- the log -------------------------------------------------------------------------

  LoggedRequest& logEntry(std::uint32_t code, Access access, std::span<const std::uint8_t> record) {
    LoggedRequest& entry = log.append();
    entry.sequence = nextSequence++;
    entry.ioControlCode = code;
    entry.access = access;
    entry.recordSize = record.size();
    const std::size_t kept = record.size() > kLoggedRecordBytes ? std::min(record.size(), wire::kHeaderSize)
                                                                : record.size();
    entry.record.assign(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(kept));
    entry.outcome = RequestOutcome::Pending;
    entry.bytesReturned = 0;
    entry.refusal.clear();
    return entry;
  }

  LoggedRequest* findLogged(std::uint64_t sequence) {
    if (log.size() == 0 || sequence < log.front().sequence) return nullptr;
    const std::uint64_t i = sequence - log.front().sequence;
    return i < log.size() ? &log[i] : nullptr;
  }

  // ---- the worker ------------------------------------------------------------------------

  // A screen request meets a halted endpoint or a damaged transfer at once, before the
  // unit would have answered it, and whether the unit stalls or not.
  bool failsOnTheBus(const Request& r) const {
    return std::holds_alternative<ScreenRequest>(r.parsed) && (endpointHalted || busErrorsLeft > 0);
  }

  bool isReady(const Request& r, Clock::time_point now) const {
    return r.cancelled || r.generation != generation || shuttingDown || failsOnTheBus(r) ||
           (!stalled && r.due <= now);
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (shuttingDown && queue.empty()) return;
      const Clock::time_point now = Clock::now();
      auto ready = std::find_if(queue.begin(), queue.end(), [&](const Request& r) { return isReady(r, now); });
      if (ready == queue.end()) {
        waitForWork(lock);
        continue;
      }
      Request request = *ready;
      spareNodes.splice(spareNodes.begin(), queue, ready);
      end(request, lock);
    }
  }

  void waitForWork(std::unique_lock<std::mutex>& lock) {
    // Readiness of a bus fault does not depend on time: it is seen on the wake-up that
    // setting the fault gives.
    if (stalled || queue.empty()) {
      workerWake.wait(lock);
      return;
    }
    Clock::time_point earliest = Clock::time_point::max();
    for (const Request& r : queue) earliest = std::min(earliest, r.due);
    workerWake.wait_until(lock, earliest);
  }

  void end(Request& request, std::unique_lock<std::mutex>& lock) {
    RequestOutcome outcome = RequestOutcome::Completed;
    std::uint32_t bytes = 0;
    if (request.cancelled) {
      outcome = RequestOutcome::Cancelled;
    } else if (request.generation != generation || shuttingDown) {
      outcome = RequestOutcome::Failed;
    } else if (failsOnTheBus(request)) {
      if (endpointHalted) {
        outcome = RequestOutcome::Stalled;
      } else {
        outcome = RequestOutcome::BusError;
        --busErrorsLeft;
      }
    } else {
      const ServeSettings settings = serveSettings(request);
      servingSequence = request.sequence;
      lock.unlock();
      bytes = serve(request, settings);
      lock.lock();
      servingSequence = 0;
      // An unplug while the answer was being made still fails the request.
      if (request.generation != generation) {
        outcome = RequestOutcome::Failed;
        bytes = 0;
      } else if (std::holds_alternative<ScreenRequest>(request.parsed)) {
        ++screensServed;
      }
    }
    signal(request, outcome, bytes);
  }

  ServeSettings serveSettings(const Request& request) const {
    ServeSettings s;
    if (!std::holds_alternative<ScreenRequest>(request.parsed)) return s;
    s.garbage = garbage;
    s.shortBytes = shortBytes;
    s.order = blockOrder;
    s.screenNumber = screensServed;
    return s;
  }

  // Runs without the lock; returns the bytes moved.
  std::uint32_t serve(const Request& request, const ServeSettings& settings) {
    const Clock::time_point now = Clock::now();
    if (const auto* command = std::get_if<CommandRequest>(&request.parsed)) {
      instrument.handleCommand(command->command, command->data, now);
      return 0;
    }
    if (std::holds_alternative<PacketRequest>(request.parsed)) {
      instrument.handlePacket(request.record.subspan(wire::kHeaderSize, wire::kPacketSize), now);
      return static_cast<std::uint32_t>(wire::kPacketSize);
    }
    if (std::holds_alternative<ScreenRequest>(request.parsed)) return serveScreen(request, settings, now);
    return 0;  // set transfer size: remembered at submit
  }

  std::uint32_t serveScreen(const Request& request, const ServeSettings& settings, Clock::time_point now) {
    const std::span<std::uint8_t> data = request.record.subspan(wire::kHeaderSize, screen::kTransferBytes);
    const std::size_t bytes = std::min<std::size_t>(settings.shortBytes.value_or(screen::kTransferBytes), data.size());
    // A whole screen goes straight into the caller's record; a short one is made aside
    // and only its first bytes are moved, as a transfer cut off on the bus would.
    const std::span<std::uint8_t> target = bytes == data.size() ? data : std::span<std::uint8_t>(screen);
    if (settings.garbage) fillGarbage(target);
    else copyShownScreen(target, settings, now);
    if (target.data() != data.data()) std::copy_n(target.begin(), bytes, data.begin());
    return static_cast<std::uint32_t>(bytes);
  }

  // The unit streams whatever the instrument's screen holds; the instrument repaints it
  // at its own pace, so most requests find the picture packed already. The blocks are
  // put in order afresh for every screen: a block's bytes do not depend on its place, so
  // a shuffled stream keeps a new order per screen, the same bytes as packing anew.
  void copyShownScreen(std::span<std::uint8_t> target, const ServeSettings& settings, Clock::time_point now) {
    if (instrument.refresh(shown, now)) encodeScreen(shown.picture, packed);
    arrangeBlocks(packed, target, settings.order, static_cast<std::uint32_t>(settings.screenNumber));
  }

  void fillGarbage(std::span<std::uint8_t> target) {
    for (std::size_t i = 0; i < target.size(); i += 8) {
      const std::uint64_t v = garbageRandom.next();
      for (std::size_t k = 0; k < 8 && i + k < target.size(); ++k) target[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    // A quarter of garbage screens start with the skip marker, so the marker's path
    // sees garbage too.
    if (!target.empty() && garbageRandom.next() % 4 == 0) target[0] = screen::kSkipMarker;
  }

  // The end of a request: outcome and count first, the event last; neither the record
  // nor the completion is touched afterwards.
  void signal(const Request& request, RequestOutcome outcome, std::uint32_t bytes) {
    request.done->finish(transferEnd(outcome), bytes);
    if (LoggedRequest* entry = findLogged(request.sequence)) {
      entry->outcome = outcome;
      entry->bytesReturned = bytes;
    }
    auto it = outstanding.find(request.handle);
    if (it != outstanding.end() && it->second > 0) --it->second;
    requestEnded.notify_all();
  }

  static TransferEnd transferEnd(RequestOutcome outcome) {
    switch (outcome) {
      case RequestOutcome::Completed: return TransferEnd::Ok;
      case RequestOutcome::Failed: return TransferEnd::NoDevice;
      case RequestOutcome::BusError: return TransferEnd::BusError;
      case RequestOutcome::Stalled: return TransferEnd::Stall;
      case RequestOutcome::Cancelled:
      case RequestOutcome::Refused:
      case RequestOutcome::Pending: break;
    }
    return TransferEnd::Cancelled;
  }

  // ---- mending a handle ---------------------------------------------------------------

  bool goneFor(std::uint64_t handleGeneration) const {
    return shuttingDown || !pluggedIn || handleGeneration != generation;
  }

  Recovery clearHalt(std::uint64_t handleGeneration, std::uint8_t endpoint) {
    std::lock_guard lock(mutex);
    if (goneFor(handleGeneration)) return Recovery::Gone;
    if (endpoint != wire::kBulkInEndpoint && endpoint != wire::kBulkOutEndpoint) return Recovery::Failed;
    if (endpoint == wire::kBulkInEndpoint) endpointHalted = false;
    return Recovery::Done;
  }

  // A reset ends what is in flight on every handle, as the bus reset does to the unit's
  // transfers, and starts the unit afresh: no halt. Bus errors come from the cable, not
  // the unit, so a count left of them stays.
  Recovery reset(std::uint64_t handleGeneration) {
    std::unique_lock lock(mutex);
    if (goneFor(handleGeneration)) return Recovery::Gone;
    for (Request& r : queue) r.cancelled = true;
    endpointHalted = false;
    ++resets;
    workerWake.notify_one();
    // Requests submitted meanwhile (another handle's) belong to the unit after the reset.
    const std::uint64_t lastBefore = nextSequence - 1;
    requestEnded.wait(lock, [&] {
      const bool serving = servingSequence != 0 && servingSequence <= lastBefore;
      return !serving && std::none_of(queue.begin(), queue.end(), [&](const Request& r) { return r.sequence <= lastBefore; });
    });
    qCDebug(lcSim) << name.c_str() << "reset";
    return goneFor(handleGeneration) ? Recovery::Gone : Recovery::Done;
  }

  // ---- plugging and the end -------------------------------------------------------------

  void setPluggedIn(bool in) {
    {
      std::lock_guard lock(mutex);
      if (pluggedIn == in) return;
      pluggedIn = in;
      if (!in) ++generation;
      workerWake.notify_one();
    }
    if (!in) instrument.handleLinkLost();
    qCDebug(lcSim) << name.c_str() << (in ? "plugged in" : "unplugged");
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      shuttingDown = true;
      pluggedIn = false;
      ++generation;
      workerWake.notify_one();
    }
    if (worker.joinable()) worker.join();
  }
};

// A handle keeps the unit's core alive, so a handle that outlives its unit still answers:
// it refuses every request.
class SimUnit::Handle final : public DeviceHandle {
 public:
  Handle(std::shared_ptr<SimUnit::Core> core, Access access, std::uint64_t generation)
      : core_(std::move(core)), access_(access), generation_(generation), id_(core_->attachHandle()) {}

  ~Handle() override {
    core_->cancel(id_);
    core_->detachHandle(id_);
  }

  bool submit(std::uint32_t ioControlCode, std::span<std::uint8_t> record, Completion& done) override {
    return core_->submit(id_, generation_, access_, ioControlCode, record, done);
  }

  bool cancel() override { return core_->cancel(id_); }
  Recovery clearHalt(std::uint8_t endpoint) override { return core_->clearHalt(generation_, endpoint); }
  Recovery reset() override { return core_->reset(generation_); }

 private:
  std::shared_ptr<SimUnit::Core> core_;
  Access access_;
  std::uint64_t generation_;
  std::uint64_t id_;
};

SimUnit::SimUnit(std::string name, std::string devicePath, std::uint32_t seed)
    : devicePath_(std::move(devicePath)), core_(std::make_shared<Core>(std::move(name), seed)) {}

SimUnit::~SimUnit() { core_->stop(); }

const std::string& SimUnit::name() const { return core_->name; }

const std::string& SimUnit::devicePath() const { return devicePath_; }

Instrument& SimUnit::instrument() { return core_->instrument; }

std::unique_ptr<DeviceHandle> SimUnit::openHandle(Access access, OpenFailure* failure) {
  OpenFailure why = OpenFailure::None;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(core_->mutex);
    if (!core_->pluggedIn || core_->shuttingDown) why = OpenFailure::NotFound;
    else why = core_->openFailure;
    generation = core_->generation;
  }
  if (failure) *failure = why;
  if (why != OpenFailure::None) {
    qCDebug(lcSim) << core_->name.c_str() << "open refused";
    return nullptr;
  }
  return std::make_unique<Handle>(core_, access, generation);
}

void SimUnit::setFrameRate(double framesPerSecond) {
  std::lock_guard lock(core_->mutex);
  // Below a tenth of a frame a second the period would overflow the clock.
  if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0) framesPerSecond = 0;
  else framesPerSecond = std::max(framesPerSecond, 0.1);
  core_->frameRate = framesPerSecond;
  core_->lastScreenDue.reset();
}

double SimUnit::frameRate() const {
  std::lock_guard lock(core_->mutex);
  return core_->frameRate;
}

void SimUnit::setBlockOrder(BlockOrder order) {
  std::lock_guard lock(core_->mutex);
  core_->blockOrder = order;
}

void SimUnit::setStalled(bool stalled) {
  std::lock_guard lock(core_->mutex);
  core_->stalled = stalled;
  core_->workerWake.notify_one();
}

void SimUnit::setRefusing(bool refusing) {
  std::lock_guard lock(core_->mutex);
  core_->refusing = refusing;
}

void SimUnit::setShortScreens(std::optional<std::uint32_t> bytes) {
  std::lock_guard lock(core_->mutex);
  core_->shortBytes = bytes;
}

void SimUnit::setGarbage(bool garbage) {
  std::lock_guard lock(core_->mutex);
  core_->garbage = garbage;
}

void SimUnit::setOpenFailure(OpenFailure failure) {
  std::lock_guard lock(core_->mutex);
  core_->openFailure = failure;
}

void SimUnit::injectBusErrors(unsigned transfers) {
  std::lock_guard lock(core_->mutex);
  core_->busErrorsLeft = transfers;
  core_->workerWake.notify_one();  // a screen request waiting for its frame fails now
}

void SimUnit::setEndpointHalted(bool halted) {
  std::lock_guard lock(core_->mutex);
  core_->endpointHalted = halted;
  core_->workerWake.notify_one();
}

bool SimUnit::endpointHalted() const {
  std::lock_guard lock(core_->mutex);
  return core_->endpointHalted;
}

unsigned SimUnit::busErrorsLeft() const {
  std::lock_guard lock(core_->mutex);
  return core_->busErrorsLeft;
}

std::uint64_t SimUnit::resets() const {
  std::lock_guard lock(core_->mutex);
  return core_->resets;
}

bool SimUnit::pluggedIn() const {
  std::lock_guard lock(core_->mutex);
  return core_->pluggedIn;
}

std::optional<std::uint32_t> SimUnit::transferSize(std::uint8_t endpoint) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->transferSizes.find(endpoint);
  if (it == core_->transferSizes.end()) return std::nullopt;
  return it->second;
}

std::uint64_t SimUnit::screensServed() const {
  std::lock_guard lock(core_->mutex);
  return core_->screensServed;
}

std::size_t SimUnit::outstandingRequests() const {
  std::lock_guard lock(core_->mutex);
  std::size_t n = 0;
  for (const auto& [handle, count] : core_->outstanding) n += count;
  return n;
}

std::vector<LoggedRequest> SimUnit::requestLog() const {
  std::lock_guard lock(core_->mutex);
  return core_->log.inOrder();
}

void SimUnit::clearRequestLog() {
  std::lock_guard lock(core_->mutex);
  core_->log.clear();
}

void SimUnit::unplug() { core_->setPluggedIn(false); }

void SimUnit::plugIn() { core_->setPluggedIn(true); }

}  // namespace qx::sim
