// What the inspection journal costs: keeping one mark (a screen at 2:1 and 15 s of
// screens as its clip) on the disk, against writing and syncing the same bytes to a plain
// file as the baseline in the same run; and reading and checking a journal of 200 marks,
// as the journal window and the report do. The journal lives beside the build (on the
// disk the user keeps journals on), not in a /tmp that may be in memory.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "export/export_picture.h"
#include "journal/journal.h"
#include "record/capture_writer.h"
#include "sim/screen_generator.h"
#include "view/screen_format.h"

namespace {

using namespace qx;

constexpr int kClipScreens = 15 * 25;
constexpr int kReportEntries = 200;

class MemorySink : public record::CaptureSink {
 public:
  explicit MemorySink(QByteArray* bytes) : bytes_(bytes) {}
  bool write(std::span<const std::uint8_t> b) override {
    bytes_->append(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    return true;
  }
  bool sync() override { return true; }
  std::string errorText() const override { return {}; }

 private:
  QByteArray* bytes_;
};

// A typical screen as the main window shows it at 2:1.
QImage shownPicture(std::uint32_t frame) {
  record::ScreenComposer composer(2);
  composer.Compose(sim::encodeScreen(sim::composeTypicalScreen(frame)));
  return record::ToImage(composer.Picture()).convertToFormat(QImage::Format_RGB32);
}

// 15 s of the typical stream as a capture file.
QByteArray clipBytes() {
  QByteArray bytes;
  record::CaptureWriter writer(std::make_unique<MemorySink>(&bytes));
  writer.begin(record::CaptureHeader{});
  for (int n = 0; n < kClipScreens; ++n) {
    const std::vector<std::uint8_t> screen = sim::encodeScreen(sim::composeTypicalScreen(static_cast<std::uint32_t>(n)));
    writer.addScreen(static_cast<std::uint64_t>(n) * 40000, true, screen::kTransferBytes,
                     std::span<const std::uint8_t, screen::kTransferBytes>(screen.data(), screen::kTransferBytes));
  }
  writer.finish();
  return bytes;
}

journal::EntryContent markContent(int n) {
  static const QByteArray clip = clipBytes();
  journal::EntryContent content;
  content.time = QDateTime::currentDateTimeUtc();
  content.unit = {QStringLiteral("QXC2207"), QStringLiteral("SN-1001"), QStringLiteral("Firmware: 2.07")};
  content.picture = shownPicture(static_cast<std::uint32_t>(n));
  content.clip = clip + QByteArray::number(n);  // a clip of its own, as each mark has
  content.note = QStringLiteral("Reflector at 42 mm, mark %1").arg(n);
  content.verdict = journal::Verdict::Reject;
  return content;
}

QString benchFolder() { return QDir::currentPath() + QStringLiteral("/journal-bench-XXXXXX"); }

// The floor: the same bytes written to a file and synced.
void BM_Baseline_WriteAndSyncTheSameBytes(benchmark::State& state) {
  QTemporaryDir dir(benchFolder());
  const journal::EntryContent content = markContent(1);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  content.picture.save(&buffer, "PNG");
  const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("plain")));
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  for (auto _ : state) {
    benchmark::DoNotOptimize(::write(fd, png.constData(), static_cast<size_t>(png.size())));
    benchmark::DoNotOptimize(::write(fd, content.clip.constData(), static_cast<size_t>(content.clip.size())));
    ::fdatasync(fd);
  }
  ::close(fd);
  state.counters["png_bytes"] = static_cast<double>(png.size());
  state.counters["clip_bytes"] = static_cast<double>(content.clip.size());
}
BENCHMARK(BM_Baseline_WriteAndSyncTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// One mark kept: PNG encoded and read back, the transaction committed and synced.
void BM_AddEntry(benchmark::State& state) {
  QTemporaryDir dir(benchFolder());
  QString error;
  auto journal = journal::Journal::open(dir.filePath(QStringLiteral("bench.qxj")), &error);
  if (!journal) {
    state.SkipWithError(qPrintable(error));
    return;
  }
  const journal::EntryContent content = markContent(1);
  for (auto _ : state) benchmark::DoNotOptimize(journal->addEntry(content, &error));
}
BENCHMARK(BM_AddEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

// A journal of 200 marks, made once.
const QString& reportJournal() {
  static QTemporaryDir dir(benchFolder());
  static const QString path = [] {
    const QString file = dir.filePath(QStringLiteral("report.qxj"));
    QString error;
    auto journal = journal::Journal::open(file, &error);
    for (int n = 0; n < kReportEntries; ++n) journal->addEntry(markContent(n), &error);
    return file;
  }();
  return path;
}

// Opening it (the file's check included) and listing its entries without pictures or clips.
void BM_OpenAndList200(benchmark::State& state) {
  const QString& path = reportJournal();
  QString error;
  for (auto _ : state) {
    auto journal = journal::Journal::openReadOnly(path, &error);
    benchmark::DoNotOptimize(journal->entries(false, {.pictures = false, .clips = false}));
  }
}
BENCHMARK(BM_OpenAndList200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every entry with its picture decoded (no clips): what a report reads.
void BM_EntriesWithPictures200(benchmark::State& state) {
  QString error;
  auto journal = journal::Journal::openReadOnly(reportJournal(), &error);
  for (auto _ : state) benchmark::DoNotOptimize(journal->entries(false, {.pictures = true, .clips = false}));
}
BENCHMARK(BM_EntriesWithPictures200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole chain checked: every record's digest, every picture's and clip's bytes.
void BM_Verify200(benchmark::State& state) {
  QString error;
  auto journal = journal::Journal::openReadOnly(reportJournal(), &error);
  for (auto _ : state) benchmark::DoNotOptimize(journal->verify());
  state.counters["file_MB"] = static_cast<double>(QFileInfo(reportJournal()).size()) / 1e6;
}
BENCHMARK(BM_Verify200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the SQL driver is a plug-in, found through the application
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
