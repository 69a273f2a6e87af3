#pragma once
// SIGTERM (and SIGINT) end the program as File, Exit does: the handler only wakes the
// event loop, which then quits in order, so that a recording is closed properly.

namespace qx::app {

// Call once the application object exists. False when the handler cannot be installed.
bool QuitEventLoopOnTermination();

}  // namespace qx::app
