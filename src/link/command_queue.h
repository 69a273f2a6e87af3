#pragma once
// The command channel's own thread: commands the operator sends (keys, restart, key lock)
// wait here, in the order they were sent, and go to the unit one at a time, each with its
// bounded wait, so that a unit that does not answer never holds a window. What a send
// ended with comes back on the thread that made the queue (the main thread), where the
// link logs it and hands it to its tap.

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "link/command_ticket.h"
#include "link/driver.h"

namespace qx {

// How long a command may take before it is given up as Bad.
inline constexpr std::chrono::milliseconds kCommandBound{1000};

// Sends `record` on `handle` (null: refused) and waits for its end, at most `bound`, or
// less once `giveUp` turns true; a request still in flight is cancelled and its end
// awaited. True when it ended without error; the bytes of its data stage in `bytesReturned`.
bool SendAndWait(DeviceHandle* handle, std::uint32_t ioControlCode, std::span<std::uint8_t> record,
                 std::uint32_t* bytesReturned, std::chrono::milliseconds bound,
                 const std::atomic<bool>* giveUp = nullptr);

class CommandQueue {
 public:
  // How a queued command ended, told on the main thread with the record as it came back.
  using Ended = std::function<void(bool ok, std::uint32_t bytes, std::span<std::uint8_t> record)>;

  struct Job {
    std::shared_ptr<DeviceHandle> handle;  // the command handle when it was sent (may be null)
    std::uint32_t ioControlCode = 0;
    std::vector<std::uint8_t> record;
    Ended ended;
    CommandTicket ticket;
  };

  // Commands waiting or in flight at most; a command past them is refused at once.
  static constexpr std::size_t kMaxWaiting = 32;

  CommandQueue();
  // Drops the commands still waiting (their tickets go on this thread), gives the one in
  // flight up at once and joins the thread: never longer than one cancel.
  ~CommandQueue();

  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // False (and `job` untouched) when kMaxWaiting commands wait already.
  bool Push(Job& job);
  std::size_t Waiting() const;

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t inFlight_ = 0;
  bool stopping_ = false;
  std::atomic<bool> giveUp_{false};
  // Lives on the main thread: what a send ended with is posted to it, and its end drops
  // what was posted and not delivered yet.
  std::unique_ptr<QObject> mainThread_;
  std::thread thread_;
};

}  // namespace qx
