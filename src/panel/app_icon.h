#pragma once
// The program's own icon: the instrument seen from the front, an echo trace on its
// screen and keys beside and below it. packaging/qx4470.svg is the same drawing, shape
// for shape on the same 256 x 256 canvas; the PNG sizes are rendered from this code.

#include <QIcon>
#include <QImage>

class QPainter;

namespace qx::app {

void PaintAppIcon(QPainter& painter, int side);
QImage RenderAppIcon(int side);
QIcon AppIcon();

}  // namespace qx::app
