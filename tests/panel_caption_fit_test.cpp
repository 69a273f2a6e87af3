// The main window's caption in a title bar too narrow for it: cut after a whole word,
// never inside one, and whole when it fits.

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QStringList>

#include "panel/caption_fit.h"

namespace {

TEST(CaptionFit, WholeWhenItFitsElseCutAfterAWord) {
  const QFontMetrics metrics{QFont(QStringLiteral("DejaVu Sans"), 9, QFont::Bold)};
  const QString russian = QString::fromUtf16(u"QX4470 ультразвуковой дефектоскоп - виртуальный прибор USB");
  const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
  const QString ellipsis = QStringLiteral("\u2026");
  struct Case {
    const char* name;
    int room;
    QString expected;
  };
  const Case cases[] = {
      {"room for all", width(russian), russian},
      {"one pixel short", width(russian) - 1, QString::fromUtf16(u"QX4470 ультразвуковой дефектоскоп - виртуальный прибор") + ellipsis},
      {"the dash goes with what follows it",
       width(QString::fromUtf16(u"QX4470 ультразвуковой дефектоскоп - виртуальный")) - 1,
       QString::fromUtf16(u"QX4470 ультразвуковой дефектоскоп") + ellipsis},
      {"no room at all: the first word", 5, QStringLiteral("QX4470") + ellipsis},
  };
  for (const Case& c : cases) {
    const QString cut = qx::app::CaptionCutAtAWord(russian, metrics, c.room);
    EXPECT_EQ(cut, c.expected) << c.name;
    if (c.room > 5) EXPECT_LE(width(cut), c.room) << c.name;
    // Never inside a word: every word of the cut is a whole word of the caption.
    for (const QString& word : QString(cut).remove(ellipsis).split(u' '))
      EXPECT_TRUE(russian.split(u' ').contains(word)) << c.name << ": " << word.toStdString();
  }
}

}  // namespace
