// The capture reader with a file of any length and content: it either refuses the file
// with a reason, or reads events until the end, a cut or damage, and says which, with an
// offset inside the file; damage it skips moves it forward. Reading the same bytes again
// gives the same events. Then the exporters take what it reads (salvaged, like
// `qx4470-render --salvage`): a GIF and an MP4 of screens at whatever times the file
// holds, which either come out whole or fail with a reason.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "export/export_gif.h"
#include "export/export_inputs.h"
#include "export/export_mp4.h"
#include "export/export_run.h"
#include "record/capture_reader.h"

namespace {

using qx::record::CaptureEnd;
using qx::record::CaptureError;
using qx::record::CaptureEvent;
using qx::record::CaptureReader;

void fail(const char* what) {
  std::fprintf(stderr, "capture reading: %s\n", what);
  std::abort();
}

// A screen event is a fixed-size transfer; a file of n bytes cannot hold more events than
// this, whatever its compression, so a reader that goes on longer is looping.
constexpr std::uint64_t kMostEvents = 1u << 20;

std::uint64_t readAll(CaptureReader& reader, std::size_t size) {
  CaptureEvent event;
  std::uint64_t events = 0;
  while (reader.next(event)) {
    if (++events > kMostEvents) fail("too many events");
    if (event.kind == qx::record::EventKind::Screen && event.screen.data.size() != qx::screen::kTransferBytes)
      fail("a screen event of the wrong size");
  }
  const CaptureEnd end = reader.end();
  if (end == CaptureEnd::Reading) fail("the reader stopped without saying why");
  if (end == CaptureEnd::Damaged && reader.error().message.empty()) fail("damage without a reason");
  if (end != CaptureEnd::Complete && reader.error().offset > size) fail("an error offset beyond the file");
  for (const auto& damage : reader.damages()) {
    if (damage.error.message.empty()) fail("skipped damage without a reason");
    if (damage.error.offset >= damage.resumedAt || damage.resumedAt > size) fail("a skip that goes nowhere");
  }
  if (reader.damages().size() > reader.damageCount()) fail("more damage kept than counted");
  return events;
}

// The exporters read files; each input is written to one, and exported beside it, in
// memory where the machine has a folder there (an export syncs its file to the disk).
QTemporaryDir& temporaryFolder() {
  static QTemporaryDir folder = QDir(QStringLiteral("/dev/shm")).exists()
                                    ? QTemporaryDir(QStringLiteral("/dev/shm/capture_fuzz-XXXXXX"))
                                    : QTemporaryDir();
  return folder;
}

void exportAll(std::span<const std::uint8_t> bytes) {
  QTemporaryDir& folder = temporaryFolder();
  if (!folder.isValid()) fail("no temporary folder");
  const QString capture = folder.filePath(QStringLiteral("in.qxcap"));
  {
    QFile file(capture);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("cannot write the input");
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  for (const QString& name : {QStringLiteral("out.gif"), QStringLiteral("out.mp4")}) {
    qx::record::ExportInputs inputs = qx::record::OpenExportInputs({capture}, {}, /*salvage=*/true);
    if (!inputs.source) {
      if (inputs.error.isEmpty()) fail("inputs refused without a reason");
      return;
    }
    const QString out = folder.filePath(name);
    std::unique_ptr<qx::record::PictureSink> sink;
    if (name.endsWith(QLatin1String(".gif"))) sink = std::make_unique<qx::record::GifSink>(out);
    else sink = std::make_unique<qx::record::Mp4Sink>(out);
    const qx::record::ExportOutcome outcome = qx::record::RunExport(*inputs.source, *sink, {});
    if (outcome.result != qx::record::ExportOutcome::Result::Done && outcome.error.isEmpty())
      fail("an export failed without a reason");
    if ((outcome.result == qx::record::ExportOutcome::Result::Done) != QFile::exists(out))
      fail("an export's file does not match its outcome");
    QFile::remove(out);
  }
  if (QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size() != 1) fail("an export left a file behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  CaptureError error;
  const auto reader = CaptureReader::fromMemory(bytes, &error);
  if (!reader) {
    if (error.message.empty()) fail("a refusal without a reason");
    if (error.offset > size) fail("a refusal offset beyond the file");
    return 0;
  }
  const std::uint64_t first = readAll(*reader, size);
  reader->rewind();
  if (readAll(*reader, size) != first) fail("a second reading differs from the first");
  if (reader->screensRead() > 0) exportAll(bytes);
  return 0;
}
