#pragma once
// A timed list of simulated-unit events, so that a demo session can be played again the
// same way. One event a line: the seconds after start, then the event's name (see
// sim_faults.h); '#' starts a comment, blank lines are skipped:
//
//   # a stall, then the unit pulled and put back
//   2     stall
//   8.5   unplug
//   11    plug-in
//
// A script is read whole before anything plays: a bad line refuses the whole script,
// naming its line, and so do more events than kMaxScriptEvents, or more than
// kMaxScriptEventsPerSecond within one second. Events play in the order of their times
// (lines with the same time in file order), each at its time after Start(), one an
// event-loop pass, so that the windows and a SIGTERM are served between them.

#include <QObject>
#include <QString>
#include <chrono>
#include <vector>

#include "sim/sim_faults.h"

class QTimer;

namespace qx::sim {

struct ScriptEvent {
  std::chrono::milliseconds at{0};  // after the start of play
  SimFault fault = SimFault::BackToNormal;
  int line = 0;  // in the file, from 1
};

struct FaultScript {
  std::vector<ScriptEvent> events;  // in the order they play
  QString error;                    // empty when the script was read whole
  bool ok() const { return error.isEmpty(); }
};

inline constexpr double kMaxScriptSeconds = 86400.0;   // one day
inline constexpr qint64 kMaxScriptBytes = 1024 * 1024;
// A demo is watched by people: more events than this make no session anyone could follow,
// and each one makes the link reconnect or recover on the main thread.
inline constexpr std::size_t kMaxScriptEvents = 1000;
inline constexpr std::size_t kMaxScriptEventsPerSecond = 10;

// At most `maxChars` characters of `text` for an error message, anything unprintable as
// '?', and the length when cut: a bad input line may be a megabyte of binary bytes,
// which must not reach a terminal. (The command line's messages use it too.)
QString InputExcerpt(const QString& text, qsizetype maxChars = 40);

// `text` as a script; on a bad line, an error "line N: ...".
FaultScript ParseFaultScript(const QString& text);
// The file at `path`; a file that is missing, unreadable, too large or not a script gives
// an error that names the file.
FaultScript LoadFaultScript(const QString& path);

// Plays a script on an injector, from Start() on, on the main thread's event loop.
class FaultScriptPlayer : public QObject {
  Q_OBJECT

 public:
  FaultScriptPlayer(FaultScript script, SimFaultInjector& injector, QObject* parent = nullptr);

  void Start();
  bool Finished() const { return next_ >= script_.events.size(); }

 private:
  void PlayDue();
  void ScheduleNext();

  FaultScript script_;
  SimFaultInjector& injector_;
  std::chrono::steady_clock::time_point start_{};
  std::size_t next_ = 0;
  QTimer* timer_ = nullptr;
};

}  // namespace qx::sim
