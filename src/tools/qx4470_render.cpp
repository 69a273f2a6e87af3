// qx4470-render: turns streamed screens (raw dumps and capture files) into pictures and
// videos, or a capture back into raw dumps, through
// the same tile renderer and exporters the program uses. Every input is checked before
// anything is written, so a bad argument never leaves a half-made file behind; the
// screens are then read and written one at a time, so any number of them fits in memory.

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>

#include "export/export_inputs.h"
#include "export/export_name.h"
#include "export/export_run.h"
#include "export/transfer_extract.h"
#include "view/screen_format.h"

namespace {

constexpr int kDone = 0;
constexpr int kWriteError = 1;
constexpr int kUsageError = 2;

void printUsage(std::FILE* to) {
  std::fprintf(to,
               "Usage: qx4470-render [--scale 1|2] OUT INPUT...\n"
               "       qx4470-render --extract DIR CAPTURE\n"
               "\n"
               "Composes the screens of each INPUT, a raw %zu-byte screen dump or a\n"
               "capture file, in turn over a black %d x %d picture, as the program's view\n"
               "does (a screen whose first byte is 0x%02X is skipped), and writes what\n"
               "OUT's name asks for:\n"
               "  *.bmp (or any other name)  the last picture, as BMP\n"
               "  *.png                      the last picture, as PNG\n"
               "  *.gif                      every screen, as an animated GIF\n"
               "  *.mp4                      every screen, as an H.264 video\n"
               "  frame-%%05d.png             every screen as its own PNG, numbered from 1\n"
               "Captures play at their recorded pace, dumps at 25 screens a second.\n"
               "--scale 2 doubles every pixel.\n"
               "\n"
               "--extract writes the screen transfers of CAPTURE exactly as received, as\n"
               "DIR/000001.bin, DIR/000002.bin, ... (DIR is created when missing).\n"
               "\n"
               "Exit codes: 0 done, 1 failed while writing, 2 bad arguments or input\n"
               "(nothing written).\n",
               qx::screen::kTransferBytes, qx::screen::kWidth, qx::screen::kHeight,
               unsigned{qx::screen::kSkipMarker});
}

void complain(const QString& text) { std::fprintf(stderr, "qx4470-render: %s\n", qPrintable(text)); }

struct Arguments {
  int scale = 1;
  QString out;
  QStringList inputs;
};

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

int render(const Arguments& arguments) {
  QString problem;
  const std::optional<qx::record::OutputChoice> choice = qx::record::ChooseOutput(arguments.out, &problem);
  if (!choice) {
    complain(problem);
    return kUsageError;
  }
  qx::record::ExportInputs inputs = qx::record::OpenExportInputs(arguments.inputs);
  if (!inputs.source) {
    complain(inputs.error);
    return kUsageError;
  }
  for (const QString& note : inputs.notes) complain(note);

  const std::unique_ptr<qx::record::PictureSink> sink = qx::record::MakeSink(*choice, arguments.out);
  qx::record::ExportOptions options;
  options.scale = arguments.scale;
  const qx::record::ExportOutcome outcome = qx::record::RunExport(*inputs.source, *sink, options);
  switch (outcome.result) {
    case qx::record::ExportOutcome::Result::Done: return kDone;
    case qx::record::ExportOutcome::Result::InputFailed: complain(outcome.error); return kUsageError;
    default: complain(outcome.error); return kWriteError;
  }
}

int extract(const QStringList& args) {
  if (args.size() != 3) {
    complain(QStringLiteral("--extract takes a folder and one capture file"));
    std::fputc('\n', stderr);
    printUsage(stderr);
    return kUsageError;
  }
  const qx::record::ExtractOutcome outcome = qx::record::ExtractTransfers(args[2], args[1]);
  if (!outcome.note.isEmpty()) complain(outcome.note);
  switch (outcome.result) {
    case qx::record::ExtractOutcome::Result::Done: return kDone;
    case qx::record::ExtractOutcome::Result::InputFailed: complain(outcome.error); return kUsageError;
    default: complain(outcome.error); return kWriteError;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

  if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
    printUsage(stdout);
    return kDone;
  }
  if (!args.isEmpty() && args.first() == QLatin1String("--extract")) return extract(args);
  const std::optional<Arguments> arguments = parseArguments(args);
  if (!arguments) {
    std::fputc('\n', stderr);
    printUsage(stderr);
    return kUsageError;
  }
  return render(*arguments);
}
