#pragma once

#include <memory>

namespace qx {

// Held by whoever waits for a command to end (the key button that sent it): the sender
// learns that it ended when the last holder lets go. Always let go on the main thread.
using CommandTicket = std::shared_ptr<void>;

}  // namespace qx
