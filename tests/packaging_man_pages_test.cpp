// The man pages against the programs they describe: every option that a program's --help
// lists is in its man page, every option the man page lists is one the program has, and
// the udev rules that the page of qx4470 quotes (the log points users there when a unit
// cannot be opened) are the ones the package ships.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace {

QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The man page's text as a reader sees the words: font changes dropped, escaped dashes
// plain.
QString PlainRoff(QString roff) {
  roff.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
  roff.replace(QStringLiteral("\\-"), QStringLiteral("-"));
  roff.remove(QStringLiteral("\\&"));
  return roff;
}

// Options in a text: a dash or two, then a letter, not inside a word (half-made, 39936-byte).
QSet<QString> OptionsIn(const QString& text, bool longOnly = false) {
  static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[a-z](?:[a-z-]*[a-z])?)"));
  QSet<QString> found;
  for (const QRegularExpressionMatch& match : option.globalMatch(text)) {
    const QString name = match.captured(1);
    if (!longOnly || name.startsWith(QLatin1String("--"))) found.insert(name);
  }
  return found;
}

// The lines of one section of the page (".SH NAME" up to the next ".SH").
QString Section(const QString& roff, const QString& name) {
  const qsizetype start = roff.indexOf(QStringLiteral(".SH ") + name + u'\n');
  if (start < 0) return QString();
  const qsizetype end = roff.indexOf(QStringLiteral("\n.SH "), start + 1);
  return roff.mid(start, end < 0 ? -1 : end - start);
}

QString HelpOf(const QString& program) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, {QStringLiteral("--help")});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return QString();
  return QString::fromUtf8(process.readAll());
}

struct PageCase {
  const char* name;
  const char* programVariable;  // set by CTest to the built program
  const char* page;             // under packaging/man
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.page; }

class ManPage : public ::testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override {
    program = qEnvironmentVariable(GetParam().programVariable);
    packaging = qEnvironmentVariable("QX4470_PACKAGING");
    if (program.isEmpty() || packaging.isEmpty()) GTEST_SKIP() << "run through ctest";
    roff = ReadText(QDir(packaging).filePath(QStringLiteral("man/") + QString::fromLatin1(GetParam().page)));
    ASSERT_FALSE(roff.isEmpty()) << GetParam().page;
    help = HelpOf(program);
    ASSERT_FALSE(help.isEmpty()) << program.toStdString() << " --help";
  }

  QString program;
  QString packaging;
  QString roff;
  QString help;
};

TEST_P(ManPage, ListsEveryOptionOfTheHelp) {
  const QSet<QString> inPage = OptionsIn(PlainRoff(Section(roff, QStringLiteral("SYNOPSIS")) +
                                                   Section(roff, QStringLiteral("OPTIONS"))));
  const QSet<QString> inHelp = OptionsIn(help);
  ASSERT_FALSE(inHelp.isEmpty()) << help.toStdString();
  for (const QString& option : inHelp)
    EXPECT_TRUE(inPage.contains(option)) << option.toStdString() << " is missing from " << GetParam().page;
}

TEST_P(ManPage, ListsNoOptionTheProgramLacks) {
  const QSet<QString> inHelp = OptionsIn(help);
  for (const QString& option : OptionsIn(PlainRoff(Section(roff, QStringLiteral("OPTIONS"))), true))
    EXPECT_TRUE(inHelp.contains(option)) << GetParam().page << " lists " << option.toStdString()
                                         << ", which --help does not know";
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPage,
                         ::testing::Values(PageCase{"Program", "QX4470_PROGRAM", "qx4470.1"},
                                           PageCase{"RenderTool", "QX4470_RENDER_TOOL", "qx4470-render.1"},
                                           PageCase{"ReportTool", "QX4470_REPORT_TOOL", "qx4470-report.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the log sends a user whose unit cannot be opened, the rules are quoted line for
// line as the package ships them.
TEST(ManPageAccess, QuotesTheShippedUdevRules) {
  const QString packaging = qEnvironmentVariable("QX4470_PACKAGING");
  if (packaging.isEmpty()) GTEST_SKIP() << "run through ctest";
  const QString access = PlainRoff(Section(ReadText(QDir(packaging).filePath("man/qx4470.1")),
                                           QStringLiteral("ACCESS TO THE UNIT")));
  ASSERT_FALSE(access.isEmpty()) << "qx4470.1 has no section ACCESS TO THE UNIT";
  const QStringList quoted = access.split(u'\n');
  for (const char* rules : {"60-qx4470.rules", "61-qx4470-plugdev.rules"}) {
    const QString text = ReadText(QDir(packaging).filePath(QString::fromLatin1(rules)));
    ASSERT_FALSE(text.isEmpty()) << rules;
    for (const QString& line : text.split(u'\n')) {
      if (line.isEmpty() || line.startsWith(u'#')) continue;
      EXPECT_TRUE(quoted.contains(line)) << rules << ": '" << line.toStdString() << "' is not in the man page";
    }
  }
}

}  // namespace
