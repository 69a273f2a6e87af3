/*
 * Lays out widgets on a grid whose edges SplitTracks computes from the contents rectangle at each
 * setGeometry call, so every item is stretched to its span whatever its own hints. Each item sits
 * in items_ with its cell and span. The layout owns those QLayoutItems until takeAt hands one out,
 * and the destructor deletes the rest. Minimum and preferred size are only the pixel tracks plus
 * margins, so percent tracks may shrink to nothing.
 */
#include "panel/percent_grid_layout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>
#include <cmath>
#include <utility>

namespace qx::app {

// Example: tracks {20 px, 50 %, 50 %} over 120 px give fixed 20, percent 100, share 100, exact
// edges 20, 70, 120, so the result is {0, 20, 70, 120}. If fixed exceeds length, share clamps to 0
// and the percent tracks get no width. If all percents are 0, they also get none, without dividing
// by zero.
std::vector<int> SplitTracks(const std::vector<GridTrack>& tracks, int length) {
  double fixed = 0, percent = 0;
  for (const GridTrack& t : tracks) (t.kind == GridTrack::Kind::Pixels ? fixed : percent) += t.value;
  const double share = std::max(0.0, length - fixed);
  std::vector<int> edges;
  edges.reserve(tracks.size() + 1);
  double exact = 0;
  edges.push_back(0);
  for (const GridTrack& t : tracks) {
    if (t.kind == GridTrack::Kind::Pixels)
      exact += t.value;
    else if (percent > 0)
      exact += share * t.value / percent;
    edges.push_back(int(std::lround(exact)));
  }
  return edges;
}

PercentGridLayout::PercentGridLayout(std::vector<GridTrack> columns, std::vector<GridTrack> rows,
                                     QWidget* parent)
    : QLayout(parent), columns_(std::move(columns)), rows_(std::move(rows)) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

PercentGridLayout::~PercentGridLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void PercentGridLayout::addWidget(QWidget* widget, int row, int column, int rowSpan, int columnSpan) {
  addChildWidget(widget);
  // addChildWidget reparents the widget to the layout's widget. The QWidgetItem created here
  // belongs to the layout.
  items_.append({new QWidgetItem(widget), row, column, rowSpan, columnSpan});
  invalidate();
}

void PercentGridLayout::addItem(QLayoutItem* item) {
  // Items added without a cell go to the top-left cell.
  items_.append({item, 0, 0, 1, 1});
}

int PercentGridLayout::count() const { return int(items_.size()); }

QLayoutItem* PercentGridLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_[index].item : nullptr;
}

// The caller owns the returned item. The destructor's loop ends when this returns null on an empty
// list.
QLayoutItem* PercentGridLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index).item;
}

QRect PercentGridLayout::spanRect(const std::vector<int>& xs, const std::vector<int>& ys,
                                  const Placed& p) const {
  // Indices clamp into 0..count, which is valid because xs and ys hold count+1 edges. A span past
  // the grid is cut at its end, and a cell wholly outside it or a zero span yields an empty
  // rectangle. The end point is one pixel back because QRect's bottom-right is inclusive.
  const int c0 = std::clamp(p.column, 0, columnCount());
  const int c1 = std::clamp(p.column + p.columnSpan, c0, columnCount());
  const int r0 = std::clamp(p.row, 0, rowCount());
  const int r1 = std::clamp(p.row + p.rowSpan, r0, rowCount());
  return QRect(QPoint(xs[c0], ys[r0]), QPoint(xs[c1] - 1, ys[r1] - 1));
}

QRect PercentGridLayout::cellRect(int row, int column, int rowSpan, int columnSpan) const {
  // Edges are recomputed from the current contents rectangle, so this agrees with the items'
  // placement only after setGeometry has run.
  const QRect area = contentsRect();
  const std::vector<int> xs = SplitTracks(columns_, area.width());
  const std::vector<int> ys = SplitTracks(rows_, area.height());
  return spanRect(xs, ys, {nullptr, row, column, rowSpan, columnSpan}).translated(area.topLeft());
}

void PercentGridLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect area = contentsRect();
  const std::vector<int> xs = SplitTracks(columns_, area.width());
  const std::vector<int> ys = SplitTracks(rows_, area.height());
  for (const Placed& p : std::as_const(items_))
    p.item->setGeometry(spanRect(xs, ys, p).translated(area.topLeft()));
}

// Rounds the summed pixel tracks, which are whole numbers when built through GridTrack::Pixels.
int PercentGridLayout::fixedPixels(const std::vector<GridTrack>& tracks) const {
  double fixed = 0;
  for (const GridTrack& t : tracks)
    if (t.kind == GridTrack::Kind::Pixels) fixed += t.value;
  return int(std::lround(fixed));
}

QSize PercentGridLayout::minimumSize() const {
  const QMargins m = contentsMargins();
  return QSize(fixedPixels(columns_) + m.left() + m.right(), fixedPixels(rows_) + m.top() + m.bottom());
}

QSize PercentGridLayout::sizeHint() const { return minimumSize(); }

Qt::Orientations PercentGridLayout::expandingDirections() const {
  return Qt::Horizontal | Qt::Vertical;
}

}  // namespace qx::app
