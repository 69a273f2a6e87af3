/*
 * Writes the link log's lines through the Sink, numbering them and emptying the log when the
 * counter reaches its last number; one process-wide flag also copies each written line to standard
 * error.
 */
#include "monitor/message_log.h"

#include <atomic>
#include <cstdio>

namespace qx::monitor {

namespace {

// One flag for every MessageLog, atomic so that SetTrace on one thread and Write on another never
// race.
std::atomic<bool> traceOn{false};

void TraceLine(const QString& line) {
  const QByteArray bytes = line.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

void MessageLog::AddMessLine(const QString& line) {
  // At 501 the sink is emptied, the counter reset and the notice written as a plain line, so the
  // line that triggered this comes out as "001  text".
  if (counter_ >= kLastNumber) {
    sink_.ClearLines();
    counter_ = 0;
    Write(kClearNotice);
  }
  ++counter_;
  Write(NumberedLine(counter_, line));
}

void MessageLog::AddPlainLine(const QString& line) { Write(line); }

void MessageLog::Clear() { sink_.ClearLines(); }

void MessageLog::Restart() {
  sink_.ClearLines();
  counter_ = 0;
}

QString MessageLog::NumberedLine(std::int32_t number, const QString& line) {
  return QStringLiteral("%1  ").arg(number, 3, 10, QLatin1Char('0')) + line;
}

void MessageLog::SetTrace(bool on) { traceOn = on; }

bool MessageLog::Trace() { return traceOn; }

void MessageLog::Write(const QString& line) {
  sink_.AppendLine(line);
  if (traceOn) TraceLine(line);
}

}  // namespace qx::monitor
