// Renders the program's icon as PNG files of the usual sizes:
//   qx4470-make-icons <folder>  writes <folder>/<N>x<N>/qx4470.png for each size.
// Runs at build time, without a display.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "panel/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qx4470-make-icons <folder>\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir root(QString::fromLocal8Bit(argv[1]));
  for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString sub = QStringLiteral("%1x%1").arg(side);
    if (!root.mkpath(sub) || !qx::app::RenderAppIcon(side).save(root.filePath(sub + "/qx4470.png"), "PNG")) {
      std::fprintf(stderr, "qx4470-make-icons: cannot write %s\n", qPrintable(root.filePath(sub)));
      return 1;
    }
  }
  return 0;
}
