/*
 * Turns demo-script text into a time-sorted event list, refusing the whole script with one message
 * at the first problem, and plays that list on a single-shot timer. LoadFaultScript checks the
 * path, reads a bounded number of bytes, parses them with ParseFaultScript and prefixes any error
 * with the file's shown name. The parser checks lines in file order, then sorts by time and
 * applies the per-second limit to the sorted list. FaultScriptPlayer keeps the index of the next
 * event; Start fixes the time origin, and each timer firing applies at most one due event before
 * arming the timer again.
 */
#include "sim/fault_script.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>

#include "files/file_name.h"
#include "sim/sim_log.h"

namespace qx::sim {

namespace {

// A script with only an error and no events; ok() is false for any non-empty error.
FaultScript Refused(const QString& error) {
  FaultScript script;
  script.error = error;
  return script;
}

QString LineError(int line, const QString& what) { return QStringLiteral("line %1: %2").arg(line).arg(what); }

// Seconds as written by a person: digits with an optional fraction, no sign, no exponent.
std::optional<double> ParseSeconds(const QString& text) {
  static const QRegularExpression plainNumber(QStringLiteral("^[0-9]+(\\.[0-9]*)?$|^\\.[0-9]+$"));
  if (!plainNumber.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const double seconds = text.toDouble(&ok);
  if (!ok || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// The line of the first event that starts more than the allowed events within a second,
// or 0. `events` are in the order they play.
int CrowdedLine(const std::vector<ScriptEvent>& events) {
  // Events i to i+n are n+1 events: with n = 10, times 0, 0.1, ... 0.9 and 0.95 s put 11 within
  // under a second and name the 0.95 s line, while an eleventh at exactly 1.0 s passes.
  constexpr std::size_t n = kMaxScriptEventsPerSecond;
  for (std::size_t i = 0; i + n < events.size(); ++i)
    if (events[i + n].at - events[i].at < std::chrono::seconds(1)) return events[i + n].line;
  return 0;
}

}  // namespace

// Each half of a surrogate pair becomes its own '?'. With maxChars 40, a 100-character text gives
// 40 characters then "... (100 characters)".
QString InputExcerpt(const QString& text, qsizetype maxChars) {
  QString excerpt = text.left(maxChars);
  for (QChar& c : excerpt)
    if (!c.isPrint() || c.isSurrogate()) c = QLatin1Char('?');
  if (text.size() > maxChars) excerpt += QStringLiteral("... (%1 characters)").arg(text.size());
  return excerpt;
}

FaultScript ParseFaultScript(const QString& text) {
  FaultScript script;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int lineNumber = static_cast<int>(i + 1);
    // Everything from the first '#' on is dropped, so "2 stall # note" keeps "2 stall" and a
    // comment line becomes empty; skipped lines still count for line numbers.
    const QString content = lines[i].section(QLatin1Char('#'), 0, 0).trimmed();
    if (content.isEmpty()) continue;
    const QStringList words = content.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() < 2) return Refused(LineError(lineNumber, QStringLiteral("expected the seconds after start and an event, found '%1'").arg(InputExcerpt(content))));
    const std::optional<double> seconds = ParseSeconds(words[0]);
    if (!seconds) return Refused(LineError(lineNumber, QStringLiteral("'%1' is not a number of seconds").arg(InputExcerpt(words[0]))));
    if (*seconds > kMaxScriptSeconds)
      return Refused(LineError(lineNumber, QStringLiteral("%1 s is later than %2 s after start").arg(InputExcerpt(words[0])).arg(kMaxScriptSeconds)));
    const std::optional<SimFault> fault = SimFaultFromName(words[1].toStdString());
    if (!fault)
      return Refused(LineError(lineNumber, QStringLiteral("unknown event '%1' (events: %2)")
                                               .arg(InputExcerpt(words[1]), QString::fromStdString(SimFaultNames()))));
    if (words.size() > 2)
      return Refused(LineError(lineNumber, QStringLiteral("one event a line; '%1' follows it").arg(InputExcerpt(words.mid(2).join(QLatin1Char(' '))))));
    // 8.5 s becomes 8500 ms; llround rounds to the nearest millisecond, so 0.0004 s plays at 0 ms.
    const auto at = std::chrono::milliseconds(std::llround(*seconds * 1000.0));
    // Checked before adding, so the line named is the first one past the limit.
    if (script.events.size() == kMaxScriptEvents)
      return Refused(LineError(lineNumber, QStringLiteral("more than %1 events; a script holds at most %1").arg(kMaxScriptEvents)));
    script.events.push_back({at, *fault, lineNumber});
  }
  // stable_sort keeps lines with equal times in file order; CrowdedLine relies on this sorted
  // order.
  std::stable_sort(script.events.begin(), script.events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.at < b.at; });
  if (const int line = CrowdedLine(script.events))
    return Refused(LineError(line, QStringLiteral("more than %1 events within one second; a script plays at most %1 a second")
                                       .arg(kMaxScriptEventsPerSecond)));
  return script;
}

FaultScript LoadFaultScript(const QString& path) {
  const auto inFile = [&path](const QString& what) { return QStringLiteral("demo script '%1': %2").arg(files::ShownName(path), what); };
  struct stat info {};
  // A folder is refused by name before opening; if stat fails, the path goes on to OpenFile, which
  // gives the reason.
  if (::stat(files::NameBytes(path).constData(), &info) == 0 && S_ISDIR(info.st_mode))
    return Refused(inFile(QStringLiteral("is a folder, not a file")));
  QFile file;
  if (const QString reason = files::OpenFile(file, path, O_RDONLY); !reason.isEmpty()) return Refused(inFile(reason));
  // Read at most one byte beyond the limit: a huge or endless file (a device) is refused
  // without reading it all.
  const QByteArray bytes = file.read(kMaxScriptBytes + 1);
  if (bytes.size() > kMaxScriptBytes)
    return Refused(inFile(QStringLiteral("larger than %1 bytes; a script is a short list of events").arg(kMaxScriptBytes)));
  if (file.error() != QFileDevice::NoError) return Refused(inFile(file.errorString()));
  FaultScript script = ParseFaultScript(QString::fromUtf8(bytes));
  if (!script.ok()) script.error = inFile(script.error);
  return script;
}

FaultScriptPlayer::FaultScriptPlayer(FaultScript script, SimFaultInjector& injector, QObject* parent)
    : QObject(parent), script_(std::move(script)), injector_(injector) {
  // The timer is the player's child, single-shot so each firing is one pass, and precise so events
  // are not shifted by coarse timer slack.
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &FaultScriptPlayer::PlayDue);
}

void FaultScriptPlayer::Start() {
  // Resets the index too, so a second Start replays from the first event; the first pass runs at
  // once, not from the event loop.
  start_ = std::chrono::steady_clock::now();
  next_ = 0;
  PlayDue();
}

void FaultScriptPlayer::PlayDue() {
  // One event a pass: the next one due at once waits for a zero timer, behind whatever
  // the event loop has to do (a quit, a redraw, the link's own work for this event).
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  if (next_ < script_.events.size() && script_.events[next_].at <= elapsed) {
    const ScriptEvent& event = script_.events[next_++];
    qCInfo(lcSim, "demo script line %d: %s", event.line, SimFaultName(event.fault).data());
    injector_.Apply(event.fault);
  }
  ScheduleNext();
}

void FaultScriptPlayer::ScheduleNext() {
  if (Finished()) return;
  const auto due = start_ + script_.events[next_].at;
  // ceil keeps the timer from firing before the event is due: 2.3 ms left arms a 3 ms timer, and
  // an overdue event's negative wait becomes 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
  timer_->start(std::max(wait, std::chrono::milliseconds(0)));
}

}  // namespace qx::sim
