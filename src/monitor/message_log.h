#pragma once
// The numbering of the link window's log. Numbered lines carry the line counter in at
// least three digits and two blanks before their text; plain lines are the text alone
// and leave the counter as it is. After line 501 the next numbered line first empties
// the log, so the log never holds more than 501 numbered lines.
//
// The log's text lives elsewhere (the window's memo, or a list in a test): this class
// only decides what is written and when the log is emptied, through a Sink.

#include <QString>
#include <cstdint>

namespace qx::monitor {

class MessageLog {
 public:
  // Where the lines go. Both calls come on the thread that writes the log.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void ClearLines() = 0;
    virtual void AppendLine(const QString& line) = 0;
  };

  // The highest number a line gets before the log empties itself.
  static constexpr std::int32_t kLastNumber = 501;
  // The plain line that opens the log after it has emptied itself.
  static inline const QString kClearNotice = QStringLiteral(" Clear messagess");

  explicit MessageLog(Sink& sink) : sink_(sink) {}

  void AddMessLine(const QString& line);
  void AddPlainLine(const QString& line);

  // Empties the log; numbering goes on from the last number.
  void Clear();
  // Empties the log and starts numbering again from 1.
  void Restart();

  // The number of the last numbered line (0 before the first).
  std::int32_t Counter() const { return counter_; }

  // The numbered form of `line` under `number`: "001  text".
  static QString NumberedLine(std::int32_t number, const QString& line);

  // When on, every line written to any log also goes to standard error, as written.
  static void SetTrace(bool on);
  static bool Trace();

 private:
  void Write(const QString& line);

  Sink& sink_;
  std::int32_t counter_ = 0;
};

}  // namespace qx::monitor
