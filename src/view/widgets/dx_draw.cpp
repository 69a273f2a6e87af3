/*
 * A Qt widget that keeps a back buffer for drawing code and a presented copy for the screen.
 * Handlers draw into BackBuffer between OnInitialize and OnFinalize, Flip copies it to the
 * presented image, and paintEvent stretches that image over the whole widget. Initialize runs on
 * the first show and may be called again.
 */
#include "view/widgets/dx_draw.h"

#include <QPainter>
#include <QPaintEvent>

TDXDraw::TDXDraw(QWidget* parent) : QWidget(parent) {
  // paintEvent covers every pixel, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TDXDraw::~TDXDraw() { Finalize(); }

// Still false while OnInitialize handlers run, because FReinitializing is cleared only after the
// emit.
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
  // Restored rather than cleared, so when Initialize calls this, drawing stays blocked until
  // Initialize ends.
  const bool wasReinitializing = FReinitializing;
  FReinitializing = true;  // handlers of OnFinalize must not draw
  emit OnFinalize();
  FBackBuffer = qx::view::Surface();
  FInitialized = false;
  FReinitializing = wasReinitializing;
}

void TDXDraw::Flip() {
  if (!CanDraw()) return;
  // Made on the first Flip and left alone by Finalize, so the last presented picture stays on
  // screen.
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
  if (FInitialized) emit OnResize();
}

void TDXDraw::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (FPresented.IsEmpty()) {
    painter.fillRect(rect(), palette().color(QPalette::Highlight));
    return;
  }
  // Nearest-neighbour stretching keeps the instrument's pixels sharp at any scale.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(rect(), FPresented.Image());
}
