// The report of a journal of 200 entries, each with the simulated unit's screen as the
// picture and a clip of a capture's size:
//   Read_200      the report's input read from the journal file (the store's texts and
//                 pictures, not the clips), with the check of the chain;
//   Pdf_200       the PDF made from that input, in memory;
//   Html_200      the HTML page made from it, in memory;
//   JournalToPdf_200 / JournalToHtml_200
//                 what File, "Journal report..." does: journal file in, report file out
//                 (written whole and synced);
//   ToolPdf_200 / ToolHtml_200
//                 qx4470-report run on the journal, a process of its own: its time and its
//                 peak resident memory (its high-water mark, read while it runs), the
//                 figures a user sees.
// The summary prints the medians per report and per entry.
// Without --benchmark_repetitions it runs 5 repetitions and reports aggregates only.
//
//   report_bench --make-journal FILE COUNT   writes a journal of COUNT such entries and
//                                            exits (for trying the tool by hand)

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <fstream>
#include <string>
#include <thread>

#include "support/median_runner.h"
#include "export/export_picture.h"
#include "journal/journal.h"
#include "report/journal_report.h"
#include "report/report_html.h"
#include "report/report_input.h"
#include "report/report_pdf.h"
#include "sim/screen_generator.h"
#include "view/screen_format.h"

extern char** environ;

namespace {

constexpr int kEntries = 200;
constexpr int kClipBytes = 400 * 1024;  // about what 15 s of live screens compress to

QImage ScreenPicture(int frame) {
  qx::record::ScreenComposer composer(1);
  const std::vector<std::uint8_t> bytes =
      qx::sim::encodeScreen(qx::sim::composeTypicalScreen(static_cast<std::uint32_t>(frame)),
                            qx::sim::BlockOrder::Shuffled, static_cast<std::uint32_t>(frame));
  composer.Compose(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  return qx::record::ToImage(composer.Picture()).convertToFormat(QImage::Format_RGB32);
}

// A journal of `count` entries at `path`; the report's input read back from it.
qx::report::ReportInput WriteJournal(const QString& path, int count) {
  QString error;
  std::unique_ptr<qx::journal::Journal> j = qx::journal::Journal::open(path, &error);
  if (!j) qFatal("cannot make the journal: %s", qPrintable(error));
  qx::journal::JournalHeader header;
  header.object = QStringLiteral("Pressure vessel V-12");
  header.partNumber = QStringLiteral("DWG 4470-001 rev B");
  header.material = QStringLiteral("P355NL1, 24 mm");
  header.method = QStringLiteral("Contact pulse echo, 45\u00b0 shear wave");
  header.procedure = QStringLiteral("UT-PROC-14");
  header.acceptance = QStringLiteral("Level 2");
  header.operatorName = QStringLiteral("Anna Smirnova");
  header.qualification = QStringLiteral("UT level 2");
  header.place = QStringLiteral("Hall 3");
  header.instrumentModel = QStringLiteral("QX4470");
  header.instrumentSerial = QStringLiteral("44-0071");
  header.calibrationDate = QStringLiteral("2026-11-30");
  j->setHeader(header, &error);
  QByteArray clip(kClipBytes, Qt::Uninitialized);
  for (int n = 1; n <= count; ++n) {
    for (char& c : clip) c = static_cast<char>(QRandomGenerator::global()->generate());
    qx::journal::EntryContent content;
    content.time = QDateTime(QDate(2026, 12, 18), QTime(8, 0), Qt::UTC).addSecs(n * 37);
    content.unit = {QStringLiteral("QXC2207 on bus 1"), QStringLiteral("SN-4471"),
                    QStringLiteral("Firmware: 1.2\nVendor: 0x1234")};
    content.picture = ScreenPicture(n);
    content.clip = clip;
    content.note = QStringLiteral("Indication %1 at the weld root, checked from both sides").arg(n);
    content.location = QStringLiteral("weld %1, %2 mm from the flange").arg(n % 12).arg(n * 7 % 400);
    content.indication = QStringLiteral("%1 dB over reference, %2 mm long").arg(n % 9).arg(n % 23);
    content.verdict = static_cast<qx::journal::Verdict>(n % 5);
    if (!j->addEntry(content, &error)) qFatal("cannot add an entry: %s", qPrintable(error));
  }
  j->sign(qx::journal::Signature::Role::Operator, header.operatorName, QDate(2026, 12, 18), &error);
  return qx::report::ReadReportInput(*j);
}

// One journal file for the whole run.
struct Fixture {
  QTemporaryDir dir;
  QString journal = dir.filePath(QStringLiteral("bench.qxj"));
  qx::report::ReportInput input = WriteJournal(journal, kEntries);
};

Fixture& Journal() {
  static Fixture fixture;
  return fixture;
}

void BM_Read_200(benchmark::State& state) {
  Fixture& fixture = Journal();
  for (auto _ : state) {
    QString error;
    const std::unique_ptr<qx::journal::Journal> journal = qx::journal::Journal::openReadOnly(fixture.journal, &error);
    const qx::report::ReportInput input = qx::report::ReadReportInput(*journal);
    benchmark::DoNotOptimize(input.entries.data());
  }
}

template <QByteArray (*Make)(const qx::report::ReportInput&)>
void MakeReport(benchmark::State& state) {
  const qx::report::ReportInput& input = Journal().input;
  qsizetype size = 0;
  for (auto _ : state) size = Make(input).size();
  state.counters["output_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

void BM_Pdf_200(benchmark::State& state) { MakeReport<qx::report::PdfReport>(state); }
void BM_Html_200(benchmark::State& state) { MakeReport<qx::report::HtmlReport>(state); }

void JournalToFile(benchmark::State& state, const char* name) {
  Fixture& fixture = Journal();
  const QString out = fixture.dir.filePath(QLatin1String(name));
  for (auto _ : state) {
    QString error;
    const std::unique_ptr<qx::journal::Journal> journal = qx::journal::Journal::openReadOnly(fixture.journal, &error);
    if (!journal || !qx::report::WriteJournalReport(*journal, out, qx::report::ReportLanguage::English, &error)) state.SkipWithError(qPrintable(error));
  }
  state.counters["output_MiB"] = static_cast<double>(QFile(out).size()) / (1024.0 * 1024.0);
}

// The peak resident memory of process `pid` so far (its own, from the kernel's high-water
// mark of its memory since exec), or 0 once it has none.
double HighWaterMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;  // kB
  return 0;
}

// The tool in a process of its own. Its peak memory is read from the process while it
// runs: the count that wait4 gives would hold this program's own memory too, which the
// child's exec records when it leaves the memory it was spawned with.
void ToolToFile(benchmark::State& state, const char* name) {
  Fixture& fixture = Journal();
  const QByteArray out = QFile::encodeName(fixture.dir.filePath(QLatin1String(name)));
  const QByteArray journal = QFile::encodeName(fixture.journal);
  double peakMiB = 0;
  for (auto _ : state) {
    char* args[] = {const_cast<char*>(QX4470_REPORT_TOOL_PATH), const_cast<char*>(journal.constData()),
                    const_cast<char*>(out.constData()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, QX4470_REPORT_TOOL_PATH, nullptr, nullptr, args, environ) != 0) {
      state.SkipWithError("cannot start qx4470-report");
      break;
    }
    int status = 0;
    peakMiB = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      peakMiB = std::max(peakMiB, HighWaterMiB(child));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("qx4470-report failed");
      break;
    }
  }
  state.counters["peak_rss_MiB"] = peakMiB;
  state.counters["output_MiB"] = static_cast<double>(QFile(QFile::decodeName(out)).size()) / (1024.0 * 1024.0);
}

void BM_ToolPdf_200(benchmark::State& state) { ToolToFile(state, "tool.pdf"); }
void BM_ToolHtml_200(benchmark::State& state) { ToolToFile(state, "tool.html"); }

void BM_JournalToPdf_200(benchmark::State& state) { JournalToFile(state, "report.pdf"); }
void BM_JournalToHtml_200(benchmark::State& state) { JournalToFile(state, "report.html"); }

BENCHMARK(BM_Read_200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Pdf_200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Html_200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_JournalToPdf_200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_JournalToHtml_200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ToolPdf_200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ToolHtml_200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void printSummary(const std::map<std::string, double>& medians) {
  std::printf("\nMedians (%d entries):\n", kEntries);
  for (const auto& [name, milliseconds] : medians)
    std::printf("  %-22s %8.0f ms a report, %6.2f ms an entry\n", name.c_str(), milliseconds, milliseconds / kEntries);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--make-journal") == 0) {
    const int count = std::atoi(argv[3]);
    if (count <= 0) return 1;
    WriteJournal(QString::fromLocal8Bit(argv[2]), count);
    return 0;
  }
  Journal();  // made before the runs: its own memory is not theirs
  std::map<std::string, double> medians;
  if (!qx::bench::RunWithMedians(argc, argv, 5, &medians)) return 1;
  printSummary(medians);
  return 0;
}
