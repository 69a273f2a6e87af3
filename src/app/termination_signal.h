#pragma once
// SIGTERM (and SIGINT and SIGHUP) end the program as File, Exit does: the handler only
// wakes the event loop, which then quits in order, so that a recording is closed properly.

namespace qx::app {

// Call once the application object exists. False when the handler cannot be installed.
bool QuitEventLoopOnTermination();

// A reader that went away (standard error piped into a program that ended: SIGPIPE) or a
// file-size limit reached (SIGXFSZ) would kill the program on the spot, with a recording
// cut short and nothing said. Ignored, they come back as write errors (EPIPE, EFBIG),
// which the writer reports. Call first thing in main.
void TreatBrokenOutputsAsErrors();

}  // namespace qx::app
