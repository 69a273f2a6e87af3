#include "drawing/dx_draw.h"

#include <QPainter>
#include <algorithm>
#include <QPaintEvent>

TDXDraw::TDXDraw(QWidget* parent) : QWidget(parent) {
  // paintEvent covers every pixel, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TDXDraw::~TDXDraw() { Finalize(); }

bool TDXDraw::CanDraw() const { return FInitialized && !FReinitializing; }

qx::view::Surface& TDXDraw::BackBuffer() { return FBackBuffer; }

void TDXDraw::Initialize() {
  FReinitializing = true;
  Finalize();
  FBackBuffer = qx::view::Surface(SurfaceWidth, SurfaceHeight);
  FBackBuffer.FillRect(FBackBuffer.ClientRect(), 0);
  FInitialized = true;
  emit OnInitialize();
  FReinitializing = false;
}

void TDXDraw::Finalize() {
  if (!FInitialized) return;
  const bool wasReinitializing = FReinitializing;
  FReinitializing = true;  // handlers of OnFinalize must not draw
  emit OnFinalize();
  FBackBuffer = qx::view::Surface();
  FInitialized = false;
  FReinitializing = wasReinitializing;
}

void TDXDraw::Flip() {
  if (!CanDraw()) return;
  if (FPresented.IsEmpty()) FPresented = qx::view::Surface(SurfaceWidth, SurfaceHeight);
  FPresented.BltFast(0, 0, FBackBuffer, FBackBuffer.ClientRect());
  update();
}

QSize TDXDraw::sizeHint() const { return QSize(SurfaceWidth, SurfaceHeight); }

void TDXDraw::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!FAutoInitialized) {
    FAutoInitialized = true;
    Initialize();
  }
}

void TDXDraw::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RenderStaleBanner();
  if (FInitialized) emit OnResize();
}

void TDXDraw::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (FPresented.IsEmpty()) {
    painter.fillRect(rect(), palette().color(QPalette::Highlight));
    if (!FStaleBanner.isNull()) painter.drawImage(0, 0, FStaleBanner);
    return;
  }
  // Nearest-neighbour stretching keeps the instrument's pixels sharp at any scale.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(rect(), FPresented.Image());
  if (!FStaleBanner.isNull()) painter.drawImage(0, 0, FStaleBanner);
}

void TDXDraw::SetStaleMark(const QString& text) {
  if (text == FStaleMark) return;
  FStaleMark = text;
  RenderStaleBanner();
  update();
}

void TDXDraw::RenderStaleBanner() {
  if (FStaleMark.isEmpty() || width() <= 0) {
    FStaleBanner = QImage();
    return;
  }
  // Tall enough to read at 1:1, growing with the picture; a solid red band with white
  // bold text cannot be mistaken for anything the instrument draws itself.
  const int bannerHeight = std::max(20, height() / 9);
  FStaleBanner = QImage(width(), bannerHeight, QImage::Format_ARGB32_Premultiplied);
  FStaleBanner.fill(QColor(176, 0, 0, 230));
  QPainter painter(&FStaleBanner);
  QFont font = this->font();
  font.setBold(true);
  font.setPixelSize(std::max(11, bannerHeight * 11 / 20));
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QRect textArea = FStaleBanner.rect().adjusted(4, 0, -4, 0);
  painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(FStaleMark, Qt::ElideRight, textArea.width()));
}
