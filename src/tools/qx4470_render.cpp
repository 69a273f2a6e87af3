// qx4470-render: composes raw screen dumps into a picture file, through the same tile
// renderer the program draws with. Every dump is checked before anything is drawn or
// written, so a bad argument never leaves a half-made picture behind.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <cstdio>
#include <span>
#include <vector>

#include "view/offscreen_draw_control.h"
#include "view/screen_dump.h"
#include "view/screen_format.h"
#include "view/tile_renderer.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kWriteError = 1;

void printUsage(std::FILE* to) {
  std::fprintf(to,
               "Usage: qx4470-render OUT.bmp DUMP.bin [DUMP2.bin ...]\n"
               "\n"
               "Draws each raw %zu-byte screen dump in turn over a black picture and\n"
               "writes the resulting %d x %d picture to OUT: PNG when OUT ends in .png,\n"
               "BMP otherwise. A dump whose first byte is 0x%02X is skipped, as on screen.\n",
               qx::screen::kTransferBytes, qx::screen::kWidth, qx::screen::kHeight,
               unsigned{qx::screen::kSkipMarker});
}

bool readDump(const QString& path, QByteArray& data) {
  if (!QFileInfo(path).isFile()) {
    std::fprintf(stderr, "qx4470-render: %s is not a readable file\n", qPrintable(path));
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "qx4470-render: cannot read %s: %s\n", qPrintable(path),
                 qPrintable(file.errorString()));
    return false;
  }
  qx::view::ScreenDump dump = qx::view::ReadScreenDump(file, path);
  if (!dump.ok()) {
    std::fprintf(stderr, "qx4470-render: %s\n", qPrintable(dump.error));
    return false;
  }
  data = std::move(dump.data);
  return true;
}

std::span<const std::uint8_t> bytesOf(const QByteArray& data) {
  return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<QString> args;
  for (int i = 1; i < argc; ++i) args.push_back(QString::fromLocal8Bit(argv[i]));

  for (const QString& arg : args) {
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      printUsage(stdout);
      return 0;
    }
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "qx4470-render: need an output file and at least one dump\n\n");
    printUsage(stderr);
    return kUsageError;
  }

  std::vector<QByteArray> dumps;
  for (std::size_t i = 1; i < args.size(); ++i) {
    QByteArray data;
    if (!readDump(args[i], data)) return kUsageError;
    dumps.push_back(std::move(data));
  }

  qx::view::OffscreenDrawControl control;
  qx::view::TileRenderer renderer;
  renderer.DXDrawInitialize(control);
  for (const QByteArray& dump : dumps) renderer.DrawVideoData(bytesOf(dump), control);

  const QString& out = args[0];
  const char* format = out.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? "PNG" : "BMP";
  if (!renderer.BackSurface().Image().save(out, format)) {
    std::fprintf(stderr, "qx4470-render: cannot write %s\n", qPrintable(out));
    return kWriteError;
  }
  return 0;
}
