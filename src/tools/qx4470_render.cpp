// qx4470-render: turns streamed screens (raw dumps and capture files) into pictures and
// videos, or a capture back into raw dumps, through
// the same tile renderer and exporters the program uses. Every input is checked before
// anything is written, so a bad argument never leaves a half-made file behind; the
// screens are then read and written one at a time, so any number of them fits in memory.

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <QLoggingCategory>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "export/export_inputs.h"
#include "export/export_name.h"
#include "export/export_run.h"
#include "export/transfer_extract.h"
#include "files/file_name.h"
#include "record/whole_file.h"
#include "record/printable_text.h"
#include "view/screen_format.h"
#include "tool_signals.h"

namespace {

constexpr int kDone = 0;
constexpr int kWriteError = 1;
constexpr int kUsageError = 2;

void printUsage(std::FILE* to) {
  std::fprintf(to,
               "Usage: qx4470-render [--scale 1|2] [--salvage] [--compatible] OUT INPUT...\n"
               "       qx4470-render --extract DIR [--salvage] CAPTURE\n"
               "       qx4470-render --version | --help\n"
               "\n"
               "Composes the screens of each INPUT, a raw %zu-byte screen dump or a\n"
               "capture file, in turn over a black %d x %d picture, as the program's view\n"
               "does (a screen whose first byte is 0x%02X is skipped), and writes what\n"
               "OUT's name asks for:\n"
               "  *.bmp (or no suffix)       the last picture, as BMP\n"
               "  *.png                      the last picture, as PNG\n"
               "  *.gif                      every screen, as an animated GIF\n"
               "  *.mp4                      every screen, as an H.264 video in full colour\n"
               "                             (4:4:4, High 4:4:4 profile: one-pixel detail keeps\n"
               "                             its colour; some players, browsers among them, play\n"
               "                             only 4:2:0; --compatible writes that: 4:2:0, High\n"
               "                             profile, plays in browsers, colour shared by 2 x 2\n"
               "                             pixels)\n"
               "  frame-%%05d.png             every screen as its own PNG, numbered from 1\n"
               "Any other suffix is refused, and so is an OUT that is one of the inputs.\n"
               "Captures play at their recorded pace, dumps at 25 screens a second.\n"
               "--scale 2 doubles every pixel.\n"
               "\n"
               "--extract writes the screen transfers of CAPTURE exactly as received, as\n"
               "DIR/000001.bin, DIR/000002.bin, ... (DIR is created when missing).\n"
               "\n"
               "A damaged capture is refused; --salvage uses the screens of its sound\n"
               "parts instead and says on standard error what was lost. A capture that\n"
               "was cut short is used up to the cut, with a note.\n"
               "\n"
               "Files that a numbered or --extract export would replace are replaced only\n"
               "once the whole export has succeeded; a failed one takes back only the files\n"
               "it created.\n"
               "\n"
               "Exit codes: 0 done, 1 failed while writing, 2 bad arguments or input\n"
               "(nothing written), 128+N stopped by signal N (nothing written).\n",
               qx::screen::kTransferBytes, qx::screen::kWidth, qx::screen::kHeight,
               unsigned{qx::screen::kSkipMarker});
}

// Messages carry file names and arguments as given: only a short, printable excerpt of
// them reaches the terminal, a name's bytes that are not text as \xNN.
void complain(const QString& text) {
  std::fprintf(stderr, "qx4470-render: %s\n", qx::record::PrintableExcerpt(qx::files::MessageBytes(text)).c_str());
}

// After a mistake in the arguments: the mistake was said; the whole usage would bury it.
int refuseArguments() {
  std::fputs("Try 'qx4470-render --help' for more information.\n", stderr);
  return kUsageError;
}

// A name the exporters would take but fill with another format than its suffix says
// (x.jpg, x.avi) is refused rather than written as a BMP. Numbered names are PNG, and
// the export's own choice of output says what is wrong with them.
std::optional<QString> unwritableSuffix(const QString& out) {
  if (out.contains(u'%')) return std::nullopt;
  const QString suffix = QFileInfo(out).suffix();
  if (suffix.isEmpty()) return std::nullopt;
  for (const char* written : {"bmp", "png", "gif", "mp4"})
    if (suffix.compare(QLatin1String(written), Qt::CaseInsensitive) == 0) return std::nullopt;
  return out + QStringLiteral(": cannot write .") + suffix +
         QStringLiteral(" files; the formats written are BMP (.bmp or no suffix), PNG (.png), GIF (.gif), "
                        "MP4 (.mp4) and numbered PNGs (frame-%05d.png)");
}

// The input that OUT would replace: the same file, also under another name or through a
// link. The output takes its name only once complete, so the input would not be torn
// while it is read, but it would be gone afterwards.
std::optional<QString> inputReplacedBy(const QString& out, const QStringList& inputs) {
  for (const QString& input : inputs)
    if (qx::record::SameFileOnDisk(out, input)) return input;
  return std::nullopt;
}

int stoppedBySignal() {
  complain(QStringLiteral("stopped by a signal; nothing was written"));
  return qx::tools::ExitCodeOfStopSignal();
}

struct Arguments {
  int scale = 1;
  bool salvage = false;
  bool compatible = false;
  QString out;
  QStringList inputs;
};

// A damaged capture was refused: say how to take what can be read of it.
void offerSalvage() {
  std::fputs("qx4470-render: --salvage uses the readable parts of a damaged capture\n", stderr);
}

// The arguments, or nothing after saying what is wrong.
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
    } else if (arg == QLatin1String("--salvage")) {
      parsed.salvage = true;
    } else if (arg == QLatin1String("--compatible")) {
      parsed.compatible = true;
    } else if (arg == QLatin1String("--scale")) {
      const QString value = i + 1 < args.size() ? args[++i] : QString();
      if (value != QLatin1String("1") && value != QLatin1String("2")) {
        complain(QStringLiteral("--scale takes 1 or 2"));
        return std::nullopt;
      }
      parsed.scale = value.toInt();
    } else {
      complain(QStringLiteral("unknown option ") + arg);
      return std::nullopt;
    }
  }
  if (positional.size() < 2) {
    complain(QStringLiteral("need an output file and at least one input"));
    return std::nullopt;
  }
  parsed.out = positional.takeFirst();
  parsed.inputs = positional;
  return parsed;
}

// An output whose folder is missing or is no folder is a mistake in the arguments, said
// before any input is read (a numbered name's number is in its file name).
std::optional<QString> missingFolder(const QString& out) {
  const QString folder = qx::files::FolderOf(out);
  struct stat info {};
  const bool exists = ::stat(qx::files::NameBytes(folder).constData(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return std::nullopt;
  if (exists) return QStringLiteral("cannot write %1: %2 is not a folder").arg(out, folder);
  return QStringLiteral("cannot write %1: the folder %2 does not exist").arg(out, folder);
}

int render(const Arguments& arguments) {
  if (const std::optional<QString> problem = unwritableSuffix(arguments.out)) {
    complain(*problem);
    return kUsageError;
  }
  if (const std::optional<QString> problem = missingFolder(arguments.out)) {
    complain(*problem);
    return kUsageError;
  }
  QString problem;
  const std::optional<qx::record::OutputChoice> choice = qx::record::ChooseOutput(arguments.out, &problem);
  if (!choice) {
    complain(problem);
    return kUsageError;
  }
  if (const std::optional<QString> input = inputReplacedBy(arguments.out, arguments.inputs)) {
    complain(arguments.out + QStringLiteral(" is the input ") + *input + QStringLiteral("; it would be overwritten"));
    return kUsageError;
  }
  qx::record::ExportInputs inputs = qx::record::OpenExportInputs(arguments.inputs, {}, arguments.salvage);
  if (!inputs.source) {
    complain(inputs.error);
    if (inputs.damaged) offerSalvage();
    return kUsageError;
  }
  if (choice->numbered) {
    // Every numbered name the export will write, against every input.
    for (std::int64_t n = 1; n <= inputs.source->ScreenCount(); ++n) {
      const QString name = choice->numbered->FileName(n);
      if (const std::optional<QString> input = inputReplacedBy(name, arguments.inputs)) {
        complain(name + QStringLiteral(" is the input ") + *input + QStringLiteral("; it would be overwritten"));
        return kUsageError;
      }
    }
  }
  for (const QString& note : inputs.notes) complain(note);

  if (arguments.compatible && choice->kind != qx::record::OutputKind::Mp4) {
    complain(QStringLiteral("--compatible is for an MP4 output"));
    return kUsageError;
  }
  const std::unique_ptr<qx::record::PictureSink> sink = qx::record::MakeSink(*choice, arguments.out, arguments.compatible);
  qx::record::ExportOptions options;
  options.scale = arguments.scale;
  options.cancel = &qx::tools::gStopAsked;
  const qx::record::ExportOutcome outcome = qx::record::RunExport(*inputs.source, *sink, options);
  for (const QString& note : outcome.notes) complain(note);
  switch (outcome.result) {
    case qx::record::ExportOutcome::Result::Done: return kDone;
    case qx::record::ExportOutcome::Result::InputFailed: complain(outcome.error); return kUsageError;
    case qx::record::ExportOutcome::Result::Cancelled: return stoppedBySignal();
    default: complain(outcome.error); return kWriteError;
  }
}

// "--extract DIR CAPTURE", with --salvage before, between or after them.
int extract(QStringList args) {
  const bool salvage = args.removeAll(QStringLiteral("--salvage")) > 0;
  if (args.size() != 3 || args[0] != QLatin1String("--extract")) {
    complain(QStringLiteral("--extract takes a folder and one capture file"));
    return refuseArguments();
  }
  const qx::record::ExtractOutcome outcome = qx::record::ExtractTransfers(args[2], args[1], salvage, &qx::tools::gStopAsked);
  if (!outcome.note.isEmpty()) complain(outcome.note);
  switch (outcome.result) {
    case qx::record::ExtractOutcome::Result::Done: return kDone;
    case qx::record::ExtractOutcome::Result::Cancelled: return stoppedBySignal();
    case qx::record::ExtractOutcome::Result::InputFailed:
      complain(outcome.error);
      if (outcome.damaged) offerSalvage();
      return kUsageError;
    default: complain(outcome.error); return kWriteError;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Names are bytes: decoded so that each comes back exactly (files/file_name.h).
  const QStringList args = qx::files::ArgumentsOf(argc, argv);

  // The tool says why an export failed itself; the exporters' own warning would say it twice.
  QLoggingCategory::setFilterRules(QStringLiteral("qx.export.warning=false"));
  for (const char* alone : {"--help", "-h", "--version"}) {
    if (!args.contains(QLatin1String(alone))) continue;
    if (args.size() != 1) {
      complain(QStringLiteral("%1 takes no other arguments").arg(QLatin1String(alone)));
      return refuseArguments();
    }
    if (args.first() == QLatin1String("--version")) {
      std::printf("qx4470-render %s\n", QX4470_VERSION);
    } else {
      printUsage(stdout);
    }
    return kDone;
  }
  qx::tools::StopOnSignals();
  if (args.contains(QLatin1String("--extract"))) return extract(args);
  const std::optional<Arguments> arguments = parseArguments(args);
  if (!arguments) return refuseArguments();
  return render(*arguments);
}
