// qx4470-render: turns streamed screens (raw dumps) into pictures and videos, through
// the same tile renderer and exporters the program uses. Every input is checked before
// anything is written, so a bad argument never leaves a half-made file behind; the
// screens are then read and written one at a time, so any number of them fits in memory.

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>

#include "record/dump_frame_source.h"
#include "record/export_name.h"
#include "record/export_run.h"
#include "view/screen_format.h"

namespace {

constexpr int kDone = 0;
constexpr int kWriteError = 1;
constexpr int kUsageError = 2;

void printUsage(std::FILE* to) {
  std::fprintf(to,
               "Usage: qx4470-render [--scale 1|2] OUT INPUT...\n"
               "\n"
               "Composes each INPUT, a raw %zu-byte screen dump, in turn over a black\n"
               "%d x %d picture, as the program's view does (a dump whose first byte is\n"
               "0x%02X is skipped), and writes what OUT's name asks for:\n"
               "  *.bmp (or any other name)  the last picture, as BMP\n"
               "  *.png                      the last picture, as PNG\n"
               "  *.gif                      every screen, as an animated GIF\n"
               "  *.mp4                      every screen, as an H.264 video\n"
               "  frame-%%05d.png             every screen as its own PNG, numbered from 1\n"
               "Dumps are played at 25 screens a second. --scale 2 doubles every pixel.\n"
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
    complain(QStringLiteral("need an output file and at least one dump"));
    return std::nullopt;
  }
  parsed.out = positional.takeFirst();
  parsed.inputs = positional;
  return parsed;
}

bool inputsAreGood(const QStringList& inputs) {
  for (const QString& input : inputs) {
    const QString problem = qx::record::CheckDumpFile(input);
    if (!problem.isEmpty()) {
      complain(problem);
      return false;
    }
  }
  return true;
}

int render(const Arguments& arguments) {
  QString problem;
  const std::optional<qx::record::OutputChoice> choice = qx::record::ChooseOutput(arguments.out, &problem);
  if (!choice) {
    complain(problem);
    return kUsageError;
  }
  if (!inputsAreGood(arguments.inputs)) return kUsageError;

  qx::record::DumpFrameSource source(arguments.inputs);
  const std::unique_ptr<qx::record::FrameSink> sink = qx::record::MakeSink(*choice, arguments.out);
  qx::record::ExportOptions options;
  options.scale = arguments.scale;
  const qx::record::ExportOutcome outcome = qx::record::RunExport(source, *sink, options);
  switch (outcome.result) {
    case qx::record::ExportOutcome::Result::Done: return kDone;
    case qx::record::ExportOutcome::Result::InputFailed: complain(outcome.error); return kUsageError;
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
  const std::optional<Arguments> arguments = parseArguments(args);
  if (!arguments) {
    std::fputc('\n', stderr);
    printUsage(stderr);
    return kUsageError;
  }
  return render(*arguments);
}
