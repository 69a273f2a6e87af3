#include "drawing/dx_draw.h"

#include <QPainter>
#include <algorithm>
#include <QPaintEvent>
#include <cstring>
#include <vector>

namespace {

// Nearest-neighbour stretch of an RGB32 picture: each target pixel takes the source pixel
// under its centre, so a picture shown at twice its size repeats every pixel exactly twice
// and no colour is ever blended with its neighbour.
QImage StretchSharp(const QImage& picture, QSize size) {
  // At its own size the picture is shown as it is (shared: it is never written into).
  if (size == picture.size()) return picture;
  QImage stretched(size, QImage::Format_RGB32);
  const auto sourceAt = [](int target, int targetLength, int sourceLength) {
    return static_cast<int>((2 * qint64{target} + 1) * sourceLength / (2 * qint64{targetLength}));
  };
  std::vector<int> columns(static_cast<std::size_t>(size.width()));
  for (int x = 0; x < size.width(); ++x)
    columns[static_cast<std::size_t>(x)] = sourceAt(x, size.width(), picture.width());
  const std::size_t rowBytes = static_cast<std::size_t>(size.width()) * sizeof(QRgb);
  int lastSourceRow = -1;
  for (int y = 0; y < size.height(); ++y) {
    const int sourceRow = sourceAt(y, size.height(), picture.height());
    auto* to = reinterpret_cast<QRgb*>(stretched.scanLine(y));
    if (sourceRow == lastSourceRow) {
      std::memcpy(to, stretched.constScanLine(y - 1), rowBytes);
      continue;
    }
    const auto* from = reinterpret_cast<const QRgb*>(picture.constScanLine(sourceRow));
    for (int x = 0; x < size.width(); ++x) to[x] = from[columns[static_cast<std::size_t>(x)]];
    lastSourceRow = sourceRow;
  }
  return stretched;
}

}  // namespace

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
  if (FBackBuffer.IsEmpty()) {
    FBackBuffer = qx::view::Surface(SurfaceWidth, SurfaceHeight);
    FBackBuffer.FillRect(FBackBuffer.ClientRect(), 0);
  }
  FInitialized = true;
  emit OnInitialize();
  FReinitializing = false;
}

void TDXDraw::Finalize() {
  if (!FInitialized) return;
  const bool wasReinitializing = FReinitializing;
  FReinitializing = true;  // handlers of OnFinalize must not draw
  emit OnFinalize();
  FInitialized = false;
  FReinitializing = wasReinitializing;
}

void TDXDraw::Flip() {
  if (!CanDraw()) return;
  const bool first = FPresented.isNull();
  FPresented = FBackBuffer.Image().copy();
  FShown = QImage();
  update();
  if (first) emit OnFirstPicture();
}

QImage TDXDraw::ShownPicture() const {
  if (FShown.isNull() && !size().isEmpty()) {
    if (FPresented.isNull()) {
      // A neutral black: a coloured field would pass for a picture of the instrument.
      FShown = QImage(size(), QImage::Format_RGB32);
      FShown.fill(Qt::black);
    } else {
      FShown = StretchSharp(FPresented, size());
    }
  }
  return FShown;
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
  FShown = QImage();
  RenderStaleBanner();
  if (FInitialized) emit OnResize();
}

void TDXDraw::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // At the widget's own size, so the painter copies pixels and stretches nothing.
  painter.drawImage(rect(), ShownPicture());
  if (!FStaleBanner.isNull()) painter.drawImage(0, 0, FStaleBanner);
}

void TDXDraw::SetStaleMark(const QString& text, const QString& reason) {
  if (text == FStaleMark && reason == FStaleReason) return;
  FStaleMark = text;
  FStaleReason = reason;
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
  const int titleHeight = std::max(20, height() / 9);
  QFont title = this->font();
  title.setBold(true);
  title.setPixelSize(std::max(11, titleHeight * 11 / 20));
  QFont reason = this->font();
  reason.setPixelSize(std::max(10, titleHeight * 9 / 20));
  const int textWidth = width() - 8;
  // The reason wraps into as many lines as it needs, under the title.
  const QRect reasonBox =
      FStaleReason.isEmpty()
          ? QRect()
          : QFontMetrics(reason).boundingRect(QRect(0, 0, textWidth, height()), Qt::AlignHCenter | Qt::TextWordWrap,
                                              FStaleReason);
  const int reasonHeight = FStaleReason.isEmpty() ? 0 : reasonBox.height() + titleHeight / 5;
  FStaleBanner = QImage(width(), titleHeight + reasonHeight, QImage::Format_ARGB32_Premultiplied);
  FStaleBanner.fill(QColor(176, 0, 0, 230));
  QPainter painter(&FStaleBanner);
  painter.setPen(Qt::white);
  painter.setFont(title);
  const QRect titleArea(4, 0, textWidth, titleHeight);
  painter.drawText(titleArea, Qt::AlignCenter | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(FStaleMark, Qt::ElideRight, titleArea.width()));
  if (FStaleReason.isEmpty()) return;
  painter.setFont(reason);
  painter.drawText(QRect(4, titleHeight, textWidth, reasonHeight), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   FStaleReason);
}
