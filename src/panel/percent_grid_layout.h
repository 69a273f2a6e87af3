#pragma once
// A grid whose rows and columns take fixed percentages of the space (or a fixed number of
// pixels), whatever the widgets in it would like. Every widget fills its cell or span.
//
// QGridLayout's stretch factors only share the space left over after the widgets' size
// hints, so the front panel's keys would not keep their proportions; this layout ignores
// size hints on purpose: the panel scales with the window like the instrument's face.

#include <QLayout>
#include <QList>
#include <QRect>
#include <vector>

namespace qx::app {

// One row or column: a share of the space in percent, or a fixed size in pixels.
struct GridTrack {
  enum class Kind { Percent, Pixels };
  Kind kind = Kind::Percent;
  double value = 0;

  static GridTrack Percent(double percent) { return {Kind::Percent, percent}; }
  static GridTrack Pixels(int pixels) { return {Kind::Pixels, double(pixels)}; }
};

// Splits `length` pixels among `tracks`: fixed tracks first, the rest in proportion to the
// percentages (normalised by their sum). Returns the tracks' start positions plus the end,
// rounded from the exact edges so rounding never accumulates along the grid.
std::vector<int> SplitTracks(const std::vector<GridTrack>& tracks, int length);

class PercentGridLayout : public QLayout {
  Q_OBJECT
 public:
  PercentGridLayout(std::vector<GridTrack> columns, std::vector<GridTrack> rows,
                    QWidget* parent = nullptr);
  ~PercentGridLayout() override;

  // Places `widget` over rows row..row+rowSpan-1 and columns column..column+columnSpan-1.
  void addWidget(QWidget* widget, int row, int column, int rowSpan = 1, int columnSpan = 1);

  int columnCount() const { return int(columns_.size()); }
  int rowCount() const { return int(rows_.size()); }
  // The rectangle of a cell span for the layout's current geometry.
  QRect cellRect(int row, int column, int rowSpan = 1, int columnSpan = 1) const;

  // QLayout
  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  void setGeometry(const QRect& rect) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override;

 private:
  struct Placed {
    QLayoutItem* item;
    int row, column, rowSpan, columnSpan;
  };
  QRect spanRect(const std::vector<int>& xs, const std::vector<int>& ys, const Placed& p) const;
  int fixedPixels(const std::vector<GridTrack>& tracks) const;

  std::vector<GridTrack> columns_;
  std::vector<GridTrack> rows_;
  QList<Placed> items_;
};

}  // namespace qx::app
