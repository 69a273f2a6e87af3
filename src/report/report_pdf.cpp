#include "report/report_pdf.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "record/whole_file.h"
#include "report/report_text.h"

namespace qx::report {

namespace {

constexpr double kFooterSpace = 34;     // at the foot of every page: a rule, the digest, the page number
constexpr double kLabelColumn = 190;    // the labels of a field list, left of their values
constexpr double kFieldGap = 10;
constexpr double kParagraphGap = 8;

// A page laid out before anything is painted, so that each page can say how many there
// are in all.
struct TextRun {
  QPointF baseline;
  QString text;
  QFont font;
  QColor colour;
};
struct PictureRun {
  QRectF rect;
  QImage image;
};
struct LaidOutPage {
  std::vector<TextRun> texts;
  std::vector<PictureRun> pictures;
  std::vector<QLineF> rules;
};

struct Line {
  QString text;
  double ascent = 0;
  double height = 0;
};

QFont Font(double points, bool bold = false, bool code = false) {
  QFont font(code ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
  font.setStyleHint(code ? QFont::Monospace : QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  // Ligatures would come out of the PDF as one character ("ﬂ"): a search or a copy of
  // the text would miss them.
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

// `text` broken into lines of at most `width`, at its own line breaks and between words
// (within a word where one word is longer than the line: a digest, a file name).
std::vector<Line> WrapLines(const QString& text, const QFont& font, double width, const QPaintDevice* device) {
  std::vector<Line> lines;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& paragraph : text.split(u'\n')) {
    QTextLayout layout(paragraph, font, device);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(width);
    layout.endLayout();
    if (layout.lineCount() == 0) {
      const QFontMetricsF metrics(font, device);
      lines.push_back({QString(), metrics.ascent(), metrics.height()});
      continue;
    }
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      lines.push_back({paragraph.mid(line.textStart(), line.textLength()), line.ascent(), line.height()});
    }
  }
  return lines;
}

// Lays the report out from top to bottom, starting a page where the next piece does
// not fit.
class PageFlow {
 public:
  PageFlow(const QPaintDevice* device, QSizeF area)
      : device_(device), width_(area.width()), bottom_(area.height() - kFooterSpace) {
    pages_.emplace_back();
  }

  double Width() const { return width_; }
  double Room() const { return bottom_; }

  // Starts a new page unless `height` fits below what is there (or the page is empty).
  void Keep(double height) {
    if (y_ > 0 && y_ + height > bottom_) {
      pages_.emplace_back();
      y_ = 0;
    }
  }
  void Space(double height) { y_ += height; }

  void Text(const QString& text, const QFont& font, QColor colour = Qt::black) {
    for (const Line& line : WrapLines(text, font, width_, device_)) {
      Keep(line.height);
      Page().texts.push_back({QPointF(0, y_ + line.ascent), line.text, font, colour});
      y_ += line.height;
    }
  }

  // A label and its value side by side; a long value goes on over lines (and pages),
  // its label beside its first line.
  void FieldRow(const Field& field, double labelColumn) {
    const QFont labelFont = Font(9, true);
    const QFont valueFont = Font(9, false, field.code);
    const std::vector<Line> labels = WrapLines(field.label, labelFont, labelColumn - kFieldGap, device_);
    const std::vector<Line> values = WrapLines(field.value, valueFont, width_ - labelColumn, device_);
    const std::size_t rows = std::max(labels.size(), values.size());
    for (std::size_t i = 0; i < rows; ++i) {
      const Line* label = i < labels.size() ? &labels[i] : nullptr;
      const Line* value = i < values.size() ? &values[i] : nullptr;
      const double ascent = std::max(label ? label->ascent : 0, value ? value->ascent : 0);
      const double height = std::max(label ? label->height : 0, value ? value->height : 0);
      Keep(height);
      if (label) Page().texts.push_back({QPointF(0, y_ + ascent), label->text, labelFont, Qt::black});
      if (value) Page().texts.push_back({QPointF(labelColumn, y_ + ascent), value->text, valueFont, Qt::black});
      y_ += height;
    }
    y_ += 2;
  }

  void Fields(const std::vector<Field>& fields, double labelColumn = kLabelColumn) {
    for (const Field& field : fields) FieldRow(field, labelColumn);
  }

  void Rule() {
    Keep(4);
    Page().rules.push_back(QLineF(0, y_ + 2, width_, y_ + 2));
    y_ += 4;
  }

  // At whole pixels: `scale` report pixels for each of the picture's. Only a picture
  // larger than a page is drawn smaller, whole, and its pixels in the file are still
  // its own.
  void Picture(const QImage& picture, int scale) {
    QSizeF size(picture.width() * scale, picture.height() * scale);
    if (size.width() > width_ || size.height() > bottom_) size.scale(QSizeF(width_, bottom_), Qt::KeepAspectRatio);
    y_ = std::ceil(y_);
    Keep(size.height());
    Page().pictures.push_back({QRectF(QPointF(0, y_), size), picture});
    y_ += size.height();
  }

  std::vector<LaidOutPage> Take() { return std::move(pages_); }

 private:
  LaidOutPage& Page() { return pages_.back(); }

  const QPaintDevice* device_;
  double width_;
  double bottom_;
  double y_ = 0;
  std::vector<LaidOutPage> pages_;
};

double LineHeight(const QFont& font, const QPaintDevice* device) { return QFontMetricsF(font, device).height(); }

void LayOutHeading(PageFlow& flow, const QString& text, double keepBelow, const QPaintDevice* device) {
  const QFont font = Font(13, true);
  flow.Space(kParagraphGap);
  flow.Keep(LineHeight(font, device) + keepBelow);
  flow.Text(text, font);
  flow.Rule();
}

void LayOutEntry(PageFlow& flow, ReportLanguage language, const journal::Entry& entry, const QPaintDevice* device) {
  const QImage& picture = entry.content.picture;
  const int scale = picture.isNull() ? 1 : PictureScale(picture.size(), flow.Width());
  // The heading stays with the picture, unless the picture fills a page by itself.
  LayOutHeading(flow, EntryTitle(language, entry), std::min(picture.height() * scale + 40.0, flow.Room() / 2), device);
  const QString version = EntryVersionText(language, entry);
  if (!version.isEmpty()) flow.Text(version, Font(9, entry.afterSignature));
  if (picture.isNull()) {
    flow.Text(ReportWord(language, "No picture."), Font(9));
  } else {
    flow.Space(4);
    flow.Picture(picture, scale);
    flow.Space(6);
  }
  flow.Fields(EntryFields(language, entry));
}

std::vector<LaidOutPage> LayOut(const ReportInput& input, const QPaintDevice* device, QSizeF area) {
  const ReportLanguage language = input.language;
  const auto word = [language](const char* english) { return ReportWord(language, english); };
  PageFlow flow(device, area);
  flow.Text(ReportTitle(language), Font(18, true));
  flow.Space(kParagraphGap);
  flow.Fields(HeaderFields(language, input.header));
  if (input.headerChangedAfterSignature) flow.Text(HeaderChangedText(language), Font(9, true));
  flow.Fields({{word("Journal"), Printable(QFileInfo(input.journalPath).fileName()), true},
               {word("Journal SHA-256"), QString::fromLatin1(input.journalDigest), true}});

  LayOutHeading(flow, word("Signatures"), 40, device);
  flow.Fields(SignatureFields(language, input.signatures));

  LayOutHeading(flow, word("Check of the chain"), 20, device);
  flow.Text(VerificationText(language, input.verification), Font(9, !input.verification.intact),
            input.verification.intact ? QColor(Qt::black) : QColor(0xaa, 0, 0));

  const std::vector<Field> summary = SummaryRows(language, Summarise(input));
  LayOutHeading(flow, word("Summary"), LineHeight(Font(9), device) * (summary.size() + 1), device);
  flow.Fields({{word("Verdict"), word("Entries")}}, 260);
  for (const Field& row : summary) {
    flow.Rule();
    flow.Fields({{row.label, row.value}}, 260);
  }

  for (const journal::Entry& entry : input.entries)
    if (!entry.removed) LayOutEntry(flow, language, entry, device);
  return flow.Take();
}

void PaintFooter(QPainter& painter, QSizeF area, ReportLanguage language, const QString& digest, int page,
                 int pages) {
  const double top = area.height() - kFooterSpace + 12;
  painter.setPen(QPen(Qt::gray, 0.75));
  painter.drawLine(QLineF(0, top, area.width(), top));
  painter.setPen(Qt::black);
  const QFont codeFont = Font(7, false, true);
  const QFont pageFont = Font(8);
  painter.setFont(codeFont);
  painter.drawText(QPointF(0, top + 14), ReportWord(language, "Journal SHA-256") + u' ' + digest);
  const QString number = ReportWord(language, "Page %1 of %2").arg(page).arg(pages);
  painter.setFont(pageFont);
  painter.drawText(QPointF(area.width() - QFontMetricsF(pageFont, painter.device()).horizontalAdvance(number), top + 14),
                   number);
}

void PaintPage(QPainter& painter, const LaidOutPage& page) {
  for (const PictureRun& picture : page.pictures) painter.drawImage(picture.rect, picture.image);
  painter.setPen(QPen(Qt::gray, 0.75));
  for (const QLineF& rule : page.rules) painter.drawLine(rule);
  for (const TextRun& text : page.texts) {
    painter.setPen(text.colour);
    painter.setFont(text.font);
    painter.drawText(text.baseline, text.text);
  }
}

}  // namespace

QByteArray PdfReport(const ReportInput& input) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Margins of whole report pixels (42 points are 56 of them), and pictures on whole
    // pixels below them: shown at 96 pixels an inch, a report pixel is a screen pixel.
    writer.setPageMargins(QMarginsF(42, 42, 42, 36), QPageLayout::Point);
    writer.setTitle(ReportTitle(input.language));
    writer.setCreator(QStringLiteral("qx4470"));
    const QSizeF area = writer.pageLayout().paintRectPixels(kPdfResolution).size();
    const std::vector<LaidOutPage> pages = LayOut(input, &writer, area);

    QPainter painter(&writer);
    if (!painter.isActive()) return {};
    // Without it Qt's PDF writer would store colour pictures as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    const QString digest = QString::fromLatin1(input.journalDigest);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (i > 0) writer.newPage();
      PaintPage(painter, pages[i]);
      PaintFooter(painter, area, input.language, digest, static_cast<int>(i + 1), static_cast<int>(pages.size()));
    }
  }
  return bytes;
}

bool WritePdfReport(const ReportInput& input, const QString& path, QString* error) {
  const QByteArray document = PdfReport(input);
  if (document.isEmpty()) {
    if (error) *error = QStringLiteral("cannot write %1: the PDF could not be made").arg(path);
    return false;
  }
  const QString problem = record::WriteWholeFile(path, document.constData(), static_cast<std::size_t>(document.size()));
  if (problem.isEmpty()) return true;
  if (error) *error = problem;
  return false;
}

}  // namespace qx::report
