// qx4470-report: the report of an inspection journal (PDF or HTML), an entry's clip
// (the capture as kept, or its screens as a GIF or a video), or a check of the journal's
// chain of digests. The journal is opened for reading only and never written; every
// argument is checked before anything is written, and each output takes its name only
// once whole.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "journal/journal.h"
#include "record/printable_text.h"
#include "record/whole_file.h"
#include "report/journal_report.h"
#include "report/report_html.h"
#include "report/report_input.h"
#include "report/report_language.h"
#include "report/report_pdf.h"
#include "tool_signals.h"

namespace {

constexpr int kDone = 0;
constexpr int kWriteError = 1;  // also: --verify found a record that does not match
constexpr int kUsageError = 2;

void printUsage(std::FILE* to) {
  std::fputs(
      "Usage: qx4470-report [--language en|ru] JOURNAL OUT.pdf|OUT.html\n"
      "       qx4470-report JOURNAL --clip N OUT.gif|OUT.mp4|OUT.qxcap\n"
      "       qx4470-report --verify JOURNAL\n"
      "       qx4470-report --version | --help\n"
      "\n"
      "Writes the report of an inspection journal kept by qx4470: its header,\n"
      "each entry with its picture at its own pixels (1:1 or 2:1, never\n"
      "resampled, stored losslessly), time, unit, note, place, indication, verdict and\n"
      "SHA-256, a summary of the entries by verdict, the signatures and the check of\n"
      "the journal's chain of digests. OUT's suffix says the format:\n"
      "  *.pdf                      A4 pages, each with its number and the journal's\n"
      "                             SHA-256\n"
      "  *.html                     one file that stands alone: pictures inlined, no\n"
      "                             script, nothing fetched\n"
      "Entries removed from the journal are counted in the summary, not shown; a\n"
      "version written after a signature is shown as such.\n"
      "--language en|ru writes the report's own words in English (the default) or\n"
      "Russian; the journal's texts are shown as written.\n"
      "\n"
      "--clip N writes the clip of entry N (the screens from 10 s before its mark to\n"
      "5 s after): *.qxcap the capture as the journal keeps it, *.gif an animated GIF,\n"
      "*.mp4 an H.264 video (as qx4470-render writes them).\n"
      "\n"
      "--verify reads every record of the journal again and checks its SHA-256 and its\n"
      "place in the chain: prints \"intact\", or names the first entry that does not\n"
      "match.\n"
      "\n"
      "The journal is only read, never written, and never written over. An output\n"
      "takes its name only once complete.\n"
      "\n"
      "Exit codes: 0 done (--verify: intact), 1 failed while writing (--verify: a\n"
      "record does not match), 2 bad arguments or a journal that cannot be read\n"
      "(nothing written), 128+N stopped by signal N (nothing written).\n",
      to);
}

// File names and the journal's own texts reach the terminal only as a short, printable
// excerpt.
void complain(const QString& text) {
  std::fprintf(stderr, "qx4470-report: %s\n", qx::record::PrintableExcerpt(text.toStdString()).c_str());
}

int refuseArguments() {
  std::fputs("Try 'qx4470-report --help' for more information.\n", stderr);
  return kUsageError;
}

int stoppedBySignal() {
  complain(QStringLiteral("stopped by a signal; nothing was written"));
  return qx::tools::ExitCodeOfStopSignal();
}

struct Arguments {
  bool verify = false;
  std::optional<int> clip;
  std::optional<qx::report::ReportLanguage> language;
  QString journal;
  QString out;
};

std::optional<int> entryNumber(const QString& text) {
  bool ok = false;
  const int number = text.toInt(&ok);
  if (!ok || number < 1 || text.startsWith(u'+')) return std::nullopt;
  return number;
}

std::optional<Arguments> parseArguments(const QStringList& args) {
  Arguments parsed;
  QStringList positional;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (optionsEnded || !arg.startsWith(u'-') || arg == QLatin1String("-")) {
      positional << arg;
    } else if (arg == QLatin1String("--")) {
      optionsEnded = true;
    } else if (arg == QLatin1String("--verify")) {
      parsed.verify = true;
    } else if (arg == QLatin1String("--clip")) {
      const std::optional<int> number = i + 1 < args.size() ? entryNumber(args[++i]) : std::nullopt;
      if (!number || parsed.clip) {
        complain(QStringLiteral("--clip takes one entry number (1, 2, ...)"));
        return std::nullopt;
      }
      parsed.clip = number;
    } else if (arg == QLatin1String("--language")) {
      const std::optional<qx::report::ReportLanguage> language =
          i + 1 < args.size() ? qx::report::ReportLanguageNamed(args[++i]) : std::nullopt;
      if (!language || parsed.language) {
        complain(QStringLiteral("--language takes one language: en or ru"));
        return std::nullopt;
      }
      parsed.language = language;
    } else {
      complain(QStringLiteral("unknown option ") + arg);
      return std::nullopt;
    }
  }
  if (parsed.verify) {
    if (parsed.clip || parsed.language || positional.size() != 1) {
      complain(QStringLiteral("--verify takes one journal and nothing else"));
      return std::nullopt;
    }
    parsed.journal = positional.first();
    return parsed;
  }
  if (parsed.clip && parsed.language) {
    complain(QStringLiteral("--language is for a report; a clip has no words"));
    return std::nullopt;
  }
  if (positional.size() != 2) {
    complain(parsed.clip ? QStringLiteral("--clip needs a journal and an output file")
                         : QStringLiteral("need a journal and an output file"));
    return std::nullopt;
  }
  parsed.journal = positional[0];
  parsed.out = positional[1];
  return parsed;
}

// The output's name is checked before the journal is read: its suffix, its folder, and
// that it is not the journal itself.
std::optional<QString> outputProblem(const Arguments& arguments) {
  const QString& out = arguments.out;
  if (arguments.clip ? !qx::report::ClipFormatOf(out) : !qx::report::ReportFormatOf(out)) {
    return arguments.clip ? out + QStringLiteral(": a clip is written as a capture (.qxcap), GIF (.gif) or MP4 (.mp4)")
                          : out + QStringLiteral(": a report is written as PDF (.pdf) or HTML (.html)");
  }
  if (QFileInfo(out).isDir()) return QStringLiteral("cannot write %1: it is a folder").arg(out);
  const QString folder = QFileInfo(out).path();
  const QFileInfo info(folder);
  if (info.exists() && !info.isDir()) return QStringLiteral("cannot write %1: %2 is not a folder").arg(out, folder);
  if (!info.exists()) return QStringLiteral("cannot write %1: the folder %2 does not exist").arg(out, folder);
  const QString overwrites = qx::report::OverwritesJournal(out, arguments.journal);
  if (!overwrites.isEmpty()) return overwrites;
  return std::nullopt;
}

std::unique_ptr<qx::journal::Journal> openJournal(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    complain(QStringLiteral("%1: %2").arg(path, QFileInfo::exists(path) ? QStringLiteral("not a journal file")
                                                                        : QStringLiteral("no such file")));
    return nullptr;
  }
  QString error;
  std::unique_ptr<qx::journal::Journal> journal = qx::journal::Journal::openReadOnly(path, &error);
  if (!journal) complain(error.isEmpty() ? path + QStringLiteral(": cannot be read as a journal") : error);
  return journal;
}

// A damaged journal is reported with what can be read of it, with a note; a file of which
// nothing can be read (no journal at all) has nothing to report.
bool nothingReadable(const QString& path, const qx::journal::Verification& check) {
  if (check.fault != qx::journal::Verification::Fault::Damaged) return false;
  if (check.records > 0) {
    complain(QStringLiteral("%1 is damaged; the report holds what can be read of it (%2)").arg(path, check.text));
    return false;
  }
  complain(QStringLiteral("%1: nothing of it can be read as a journal (%2)").arg(path, check.text));
  return true;
}

int writeReport(const Arguments& arguments, const qx::journal::Journal& journal) {
  const qx::report::ReportInput input =
      qx::report::ReadReportInput(journal, arguments.language.value_or(qx::report::ReportLanguage::English));
  if (nothingReadable(arguments.journal, input.verification)) return kUsageError;
  const QByteArray report = *qx::report::ReportFormatOf(arguments.out) == qx::report::ReportFormat::Pdf
                                ? qx::report::PdfReport(input)
                                : qx::report::HtmlReport(input);
  // A signal while the report was made: nothing is written.
  if (qx::tools::gStopAsked) return stoppedBySignal();
  if (report.isEmpty()) {
    complain(QStringLiteral("cannot write %1: the report could not be made").arg(arguments.out));
    return kWriteError;
  }
  const QString problem =
      qx::record::WriteWholeFile(arguments.out, report.constData(), static_cast<std::size_t>(report.size()));
  if (problem.isEmpty()) return kDone;
  complain(problem);
  return kWriteError;
}

int verify(const Arguments& arguments) {
  const std::unique_ptr<qx::journal::Journal> journal = openJournal(arguments.journal);
  if (!journal) return kUsageError;
  const qx::journal::Verification verification = journal->verify();
  if (verification.intact) {
    std::puts("intact");
    return kDone;
  }
  // The check's own text names the first entry that does not match.
  const QString said = verification.text.isEmpty() ? QStringLiteral("the journal does not match") : verification.text;
  std::printf("%s\n", qx::record::PrintableExcerpt(said.toStdString()).c_str());
  return kWriteError;
}

int writeClip(const Arguments& arguments, const qx::journal::Journal& journal) {
  const std::vector<qx::journal::Entry> entries =
      journal.entries(/*withRemoved=*/true, {.pictures = false, .clips = false});
  const auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const qx::journal::Entry& e) { return e.number == *arguments.clip; });
  if (entry == entries.end()) {
    complain(entries.empty() ? QStringLiteral("the journal has no entries")
                             : QStringLiteral("the journal has no entry %1 (its entries are 1 to %2)")
                                   .arg(*arguments.clip)
                                   .arg(entries.back().number));
    return kUsageError;
  }
  if (entry->removed) complain(QStringLiteral("entry %1 was removed from the journal; its clip is written all the same").arg(entry->number));
  qx::journal::Entry withClip = *entry;
  withClip.content.clip = journal.clip(entry->id);
  QString error;
  bool inputFailed = false;
  if (qx::report::WriteEntryClip(withClip, arguments.out, &error, &inputFailed, &qx::tools::gStopAsked)) return kDone;
  if (qx::tools::gStopAsked) return stoppedBySignal();
  complain(error);
  return inputFailed ? kUsageError : kWriteError;
}

int run(const Arguments& arguments) {
  if (arguments.verify) return verify(arguments);
  if (const std::optional<QString> problem = outputProblem(arguments)) {
    complain(*problem);
    return kUsageError;
  }
  const std::unique_ptr<qx::journal::Journal> journal = openJournal(arguments.journal);
  if (!journal) return kUsageError;
  return arguments.clip ? writeClip(arguments, *journal) : writeReport(arguments, *journal);
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) {
    // A name is bytes: one that does not come back the same from the locale's text would
    // be read or written under another name.
    const QByteArray given(argv[i]);
    args << QFile::decodeName(given);
    if (QFile::encodeName(args.last()) != given) {
      complain(QStringLiteral("the argument %1 holds bytes that are not text in this system's encoding; such "
                              "names cannot be kept exactly: rename the file")
                   .arg(args.last()));
      return refuseArguments();
    }
  }
  // The tool says why an export failed and what is wrong with a journal itself; the
  // exporters' warning and the journal's note would say it twice.
  QLoggingCategory::setFilterRules(QStringLiteral("qx.export.warning=false\nqx.journal.info=false"));
  for (const char* alone : {"--help", "-h", "--version"}) {
    if (!args.contains(QLatin1String(alone))) continue;
    if (args.size() != 1) {
      complain(QStringLiteral("%1 takes no other arguments").arg(QLatin1String(alone)));
      return refuseArguments();
    }
    if (args.first() == QLatin1String("--version")) {
      std::printf("qx4470-report %s\n", QX4470_VERSION);
    } else {
      printUsage(stdout);
    }
    return kDone;
  }
  const std::optional<Arguments> arguments = parseArguments(args);
  if (!arguments) return refuseArguments();

  // Fonts and the PDF writer need Qt's GUI layer, never a screen: the tool runs the same
  // on a server, over ssh and at a desk.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Without a session (root at a console, su, a service) XDG_RUNTIME_DIR is unset, and Qt's
  // GUI layer warns on every run; the tool keeps nothing there, so a private folder of its
  // own (0700, gone at the end) stands in for it.
  std::optional<QTemporaryDir> runtimeFolder;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtimeFolder.emplace(QDir::tempPath() + QStringLiteral("/qx4470-report-runtime-XXXXXX"));
    if (runtimeFolder->isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder->path()));
  }
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QGuiApplication application(qtArgc, qtArgv);
  qx::tools::StopOnSignals();
  return run(*arguments);
}
