// The link window's log numbering: three-digit numbers, plain lines that do not count,
// emptying after line 501, Clear that keeps the numbering, and the trace to stderr.

#include <gtest/gtest.h>

#include "support/monitor_print.h"

#include <QStringList>

#include "monitor/message_log.h"

namespace {

using qx::monitor::MessageLog;

// Stands in for the log window: ClearLines empties `lines` and AppendLine adds one entry, so
// `lines` always holds exactly what a window would show at that moment.
struct ListSink : MessageLog::Sink {
  void ClearLines() override { lines.clear(); }
  void AppendLine(const QString& line) override { lines.append(line); }
  QStringList lines;
};

class MessageLogTest : public ::testing::Test {
 protected:
  // Adds `count` numbered lines with the same text; each one advances Counter by one.
  void AddNumbered(int count) {
    for (int i = 0; i < count; ++i) log.AddMessLine(QStringLiteral("line"));
  }

  ListSink sink;
  // Declared after `sink` because members are built in declaration order and the log is handed
  // `sink` when it is constructed.
  MessageLog log{sink};
};

// NumberedLine pads the number with zeros to three digits, prints longer numbers in full, then
// adds two blanks and the text. For example, 1 with " " gives "001" plus two blanks plus the
// text's own blank, which is "001   ".
TEST(MessageLogFormat, NumberHasAtLeastThreeDigitsThenTwoBlanks) {
  struct Case {
    int number;
    QString text;
    QString expected;
  };
  const Case cases[] = {
      {1, QStringLiteral(" "), QStringLiteral("001   ")},
      {2, QString(), QStringLiteral("002  ")},
      {42, QStringLiteral("USB event DBT_DEVNODES_CHANGED"),
       QStringLiteral("042  USB event DBT_DEVNODES_CHANGED")},
      {501, QStringLiteral("x"), QStringLiteral("501  x")},
      {1234, QStringLiteral("x"), QStringLiteral("1234  x")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageLog::NumberedLine(c.number, c.text), c.expected) << c.number;
  }
}

// Plain lines, empty ones included, pass through unchanged and take no number. Of these five lines
// only three are numbered, so the last one is 003 and Counter is 3.
TEST_F(MessageLogTest, NumbersFromOneAndPlainLinesDoNotCount) {
  log.AddMessLine(QStringLiteral(" "));
  log.AddMessLine(QString());
  log.AddPlainLine(QStringLiteral("Other event 00008000h"));
  log.AddPlainLine(QString());
  log.AddMessLine(QStringLiteral("Start USB Data Thread!"));

  const QStringList expected = {QStringLiteral("001   "), QStringLiteral("002  "),
                                QStringLiteral("Other event 00008000h"), QString(),
                                QStringLiteral("003  Start USB Data Thread!")};
  EXPECT_EQ(sink.lines, expected);
  EXPECT_EQ(log.Counter(), 3);
}

TEST_F(MessageLogTest, FortyPlainLinesBetweenTenAndElevenKeepTheNumbering) {
  AddNumbered(10);
  for (int i = 0; i < 40; ++i) log.AddPlainLine(QStringLiteral("report"));
  log.AddMessLine(QStringLiteral("after"));
  EXPECT_EQ(sink.lines.last(), QStringLiteral("011  after"));
}

// 250 numbered lines, one plain line and 251 more numbered lines make 502 lines in the sink, and
// the last number is 501. The plain line does not bring the wrap forward because only numbered
// lines count.
TEST_F(MessageLogTest, LineAfter501EmptiesTheLogIncludingPlainLines) {
  AddNumbered(250);
  log.AddPlainLine(QStringLiteral("plain"));
  AddNumbered(251);
  ASSERT_EQ(sink.lines.size(), 502);
  EXPECT_EQ(sink.lines.last(), QStringLiteral("501  line"));

  // The 502nd numbered line empties the sink, writes " Clear messagess" without a number, and then
  // starts again at 001.
  log.AddMessLine(QStringLiteral("next"));
  const QStringList expected = {QStringLiteral(" Clear messagess"), QStringLiteral("001  next")};
  EXPECT_EQ(sink.lines, expected);
  EXPECT_EQ(log.Counter(), 1);
}

TEST_F(MessageLogTest, ClearEmptiesButNumberingGoesOnAndStillWrapsAt501) {
  AddNumbered(42);
  log.Clear();
  EXPECT_TRUE(sink.lines.isEmpty());
  EXPECT_EQ(log.Counter(), 42);

  log.AddMessLine(QStringLiteral("next"));
  EXPECT_EQ(sink.lines, QStringList{QStringLiteral("043  next")});

  // Adds 458 lines, which moves the counter from 43 to 501. The sink then holds 1 + 458 = 459
  // lines, the same as 501 - 42.
  AddNumbered(501 - 43);
  EXPECT_EQ(sink.lines.size(), 501 - 42);
  log.AddMessLine(QStringLiteral("wrapped"));
  const QStringList expected = {QStringLiteral(" Clear messagess"), QStringLiteral("001  wrapped")};
  EXPECT_EQ(sink.lines, expected);
}

// Restart empties the sink like Clear, but it also resets the numbering, so the next line is 001
// again.
TEST_F(MessageLogTest, RestartEmptiesAndNumbersFromOneAgain) {
  AddNumbered(7);
  log.Restart();
  EXPECT_TRUE(sink.lines.isEmpty());
  log.AddMessLine(QStringLiteral(" "));
  EXPECT_EQ(sink.lines, QStringList{QStringLiteral("001   ")});
}

TEST_F(MessageLogTest, TraceWritesEveryLineToStderrAsWritten) {
  AddNumbered(500);
  // Tracing is static state, so it is switched off again before the checks to keep it out of later
  // tests.
  MessageLog::SetTrace(true);
  ::testing::internal::CaptureStderr();
  log.AddMessLine(QStringLiteral("last"));
  // The counter is already at 501, so this line triggers the wrap. The stderr text must show the
  // clear line and then "001" in the same order the sink receives them.
  log.AddMessLine(QStringLiteral("Неправильный"));  // empties the log first
  log.AddPlainLine(QString());
  log.AddPlainLine(QStringLiteral("plain"));
  const std::string traced = ::testing::internal::GetCapturedStderr();
  MessageLog::SetTrace(false);

  EXPECT_EQ(QString::fromUtf8(traced),
            QStringLiteral("501  last\n Clear messagess\n001  Неправильный\n\nplain\n"));
  // After the wrap the sink holds what was traced minus its first line, "501  last". section(...,
  // 1) drops that first field.
  EXPECT_EQ(sink.lines.join(QLatin1Char('\n')) + QLatin1Char('\n'),
            QString::fromUtf8(traced).section(QLatin1Char('\n'), 1));
}

TEST_F(MessageLogTest, NoTraceWhenOff) {
  // Set explicitly because tracing is static and could still be on from another test.
  MessageLog::SetTrace(false);
  ::testing::internal::CaptureStderr();
  log.AddMessLine(QStringLiteral("quiet"));
  log.AddPlainLine(QStringLiteral("quiet"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
