#pragma once
// How the command-line tools end on SIGTERM, SIGINT or SIGHUP: the handler only notes the
// signal; the work in hand sees gStopAsked between steps, takes back what it wrote, and the
// tool then ends with 128 + the signal's number, as a shell expects of a program a signal
// ended.

#include <signal.h>

#include <atomic>
#include <csignal>

namespace qx::tools {

inline std::atomic<bool> gStopAsked{false};
inline volatile std::sig_atomic_t gStopSignal = 0;

inline void AskToStop(int signal) {
  gStopSignal = signal;
  gStopAsked = true;
}

inline void StopOnSignals() {
  struct sigaction action {};
  action.sa_handler = AskToStop;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

inline int ExitCodeOfStopSignal() { return 128 + static_cast<int>(gStopSignal); }

}  // namespace qx::tools
