// The report's two formats, made from plain data: what a reader sees (every note, the
// unit, the times, the header, signatures, the summary; nothing of a removed entry), the
// pictures at their own pixels and never re-compressed lossily, the HTML page's text as
// text and nothing it could fetch. The PDF is read back with Poppler's tools
// (pdftotext, pdfimages, pdftoppm): the cases named Poppler run where they are installed.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "report/report_html.h"
#include "report/report_pdf.h"
#include "report/report_text.h"
#include "report_support.h"

namespace {

using namespace qx::report;
using namespace qx::report::test;
namespace journal = qx::journal;

// Converts to one 32-bit format so that a comparison looks at pixels alone. Pictures decoded from
// PNG and the sample's own pictures can differ in format; the sample's entry 4, for one, is 8-bit
// indexed.
QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// ---- HTML -------------------------------------------------------------------------------

// Every place where the journal's own texts reach the page, holding markup.
struct MarkupCase {
  // Label for SCOPED_TRACE, so a failure names the field whose text leaked through as markup.
  const char* where;
  // Writes the given text into one field of a sample input. The captureless lambdas in the table
  // convert to this plain function pointer.
  void (*put)(ReportInput&, const QString&);
};

// Each case overwrites one field of the first entry, the header, the first signature or the
// verification. The other fields keep the sample's values, so each case tests one path by itself.
const MarkupCase kMarkupCases[] = {
    {"note", [](ReportInput& in, const QString& t) { in.entries[0].content.note = t; }},
    {"place", [](ReportInput& in, const QString& t) { in.entries[0].content.location = t; }},
    {"indication", [](ReportInput& in, const QString& t) { in.entries[0].content.indication = t; }},
    {"unit name", [](ReportInput& in, const QString& t) { in.entries[0].content.unit.name = t; }},
    {"unit properties", [](ReportInput& in, const QString& t) { in.entries[0].content.unit.properties = t; }},
    {"replay file", [](ReportInput& in, const QString& t) { in.entries[0].content.replayFile = t; }},
    {"object (also the title)", [](ReportInput& in, const QString& t) { in.header.object = t; }},
    {"remarks", [](ReportInput& in, const QString& t) { in.header.freeText = t; }},
    {"signer", [](ReportInput& in, const QString& t) { in.signatures[0].name = t; }},
    {"check of the chain", [](ReportInput& in, const QString& t) { in.verification = {false, 2, t}; }},
};

TEST(HtmlReport, ShowsTheJournalsTextsAsText) {
  // Mixes a script element, an event attribute, both quote kinds and an already-escaped entity.
  const QString markup = QStringLiteral("<script>alert(\"x\")</script><img src=x onerror=alert(1)>\"'&amp;");
  // The expected escaping turns <, > and " into entities and leaves the single quote as it is. The
  // text's "&amp;" becomes "&amp;amp;", which proves every & is escaped rather than passed through
  // as if it were an entity. A page that wrote &#39; for the quote would not contain this string.
  const QString escaped =
      QStringLiteral("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;&quot;'&amp;amp;");
  // Each case starts from a fresh sample, so the markup appears in exactly one field at a time.
  for (const MarkupCase& c : kMarkupCases) {
    SCOPED_TRACE(c.where);
    ReportInput input = SampleInput();
    c.put(input, markup);
    const QString page = QString::fromUtf8(HtmlReport(input));
    EXPECT_TRUE(page.contains(escaped));
    // The sample's entry 2 already holds a script tag in its note, so this also covers that text
    // in every case.
    EXPECT_FALSE(page.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    EXPECT_FALSE(page.contains(QStringLiteral("<img src=x")));
  }
}

// The pictures as the page holds them, in order: the PNG's pixels and the size and
// class the page gives each.
struct PagePicture {
  QImage image;
  int width = 0;
  int height = 0;
  bool pixelated = false;
};

// Matches only tags written with the attributes in exactly this order and spacing. A tag written
// any other way is not collected, and the count checks in the caller then fail. Capture 1 is the
// optional class, 2 and 3 the size, 4 the base64 PNG. globalMatch returns the tags in page order.
std::vector<PagePicture> PicturesOf(const QString& page) {
  static const QRegularExpression img(
      QStringLiteral("<img( class=\"x2\")? width=\"(\\d+)\" height=\"(\\d+)\" alt=\"[^\"]*\" "
                     "src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\">"));
  std::vector<PagePicture> pictures;
  for (const QRegularExpressionMatch& m : img.globalMatch(page))
    pictures.push_back({QImage::fromData(QByteArray::fromBase64(m.captured(4).toLatin1()), "PNG"),
                        m.captured(2).toInt(), m.captured(3).toInt(), !m.captured(1).isEmpty()});
  return pictures;
}

TEST(HtmlReport, HoldsEachShownPictureExactlyAtWholePixels) {
  const ReportInput input = SampleInput();
  const QString page = QString::fromUtf8(HtmlReport(input));
  const std::vector<const qx::journal::Entry*> shown = ShownEntries(input);
  const std::vector<PagePicture> pictures = PicturesOf(page);
  // Asserted because the loop below indexes pictures by the position of the shown entry.
  ASSERT_EQ(pictures.size(), shown.size());
  // Counting every "<img" as well rules out any picture the regular expression did not parse,
  // including the removed entry's.
  EXPECT_EQ(page.count(QStringLiteral("<img")), static_cast<qsizetype>(shown.size()));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i]->number);
    const QImage& expected = shown[i]->content.picture;
    // Equal pixels after decoding the page's PNG mean the picture reached the page with no
    // resampling or lossy step.
    EXPECT_EQ(Rgb(pictures[i].image), Rgb(expected));
    // The sample's 320-wide pictures are shown at 2:1. For example, 320x234 must be declared
    // 640x468 with class x2, while entry 5's 640x468 picture is declared at its own size without
    // the class.
    const int scale = expected.width() == 320 ? 2 : 1;
    EXPECT_EQ(pictures[i].width, expected.width() * scale);
    EXPECT_EQ(pictures[i].height, expected.height() * scale);
    EXPECT_EQ(pictures[i].pixelated, scale == 2);
  }
}

TEST(HtmlReport, FetchesNothingAndItsStyleIsTheOneThePolicyAllows) {
  const QString page = QString::fromUtf8(HtmlReport(SampleInput()));
  const QRegularExpressionMatch policy = QRegularExpression(
      QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"([^\"]+)\">")).match(page);
  ASSERT_TRUE(policy.hasMatch());
  // The policy must begin by forbidding every source and then allow only data: images.
  EXPECT_TRUE(policy.captured(1).startsWith(QStringLiteral("default-src 'none'; img-src data:;")));
  // A page whose style does not hash to the policy's shows unstyled, and says so only in
  // the browser's console.
  const QRegularExpressionMatch style =
      QRegularExpression(QStringLiteral("<style>(.*)</style>"), QRegularExpression::DotMatchesEverythingOption).match(page);
  ASSERT_TRUE(style.hasMatch());
  // The CSP hash source is the base64 of the SHA-256 of the style's UTF-8 bytes.
  const QByteArray hash = QCryptographicHash::hash(style.captured(1).toUtf8(), QCryptographicHash::Sha256).toBase64();
  // Including the closing quote means the policy must hold this exact hash, not merely a longer
  // string that starts with it.
  EXPECT_TRUE(policy.captured(1).contains(QStringLiteral("style-src 'sha256-") + QString::fromLatin1(hash) + u'\''));
  // Nothing that a browser would load from elsewhere, not even a style attribute.
  for (const char* fetching : {"http:", "https:", "src=\"//", " style=", "<link", "<script", "url(", "@import"})
    EXPECT_FALSE(page.contains(QLatin1String(fetching))) << fetching;
}

// ---- What both formats say --------------------------------------------------------------

// The report's own words a reader must find in the sample, in each language.
QStringList LanguagePhrases(ReportLanguage language) {
  // These phrases follow from the sample. "Version 2 … after the journal was signed" comes from
  // entry 4, "removed 1" from entry 3, "Reject 1" from entry 2, "Entry 5" from the last entry, and
  // the two dated names from the signatures.
  if (language == ReportLanguage::Russian)
    return {QStringLiteral("Протокол контроля"), QStringLiteral("Объект или деталь"),
            QStringLiteral("Версия 2, записана 2026-12-19 08:00:00 UTC, после подписания журнала"),
            QStringLiteral("Oleg Petrov, дата 2026-12-19"), QStringLiteral("Anna Smirnova, дата 2026-12-18"),
            QStringLiteral("Записей удалено (не показаны) 1"), QStringLiteral("Брак 1"),
            QStringLiteral("Не нарушена: каждая запись"), QStringLiteral("Место на детали"),
            QStringLiteral("Заключение"), QStringLiteral("Годен"), QStringLiteral("Запись 5")};
  return {QStringLiteral("Inspection report"), QStringLiteral("Object or part"),
          QStringLiteral("Version 2, written 2026-12-19 08:00:00 UTC, after the journal was signed"),
          QStringLiteral("Oleg Petrov, dated 2026-12-19"), QStringLiteral("Anna Smirnova, dated 2026-12-18"),
          QStringLiteral("Entries removed (not shown) 1"), QStringLiteral("Reject 1"),
          QStringLiteral("Intact: every record matches"), QStringLiteral("Place on the part"),
          QStringLiteral("Verdict"), QStringLiteral("Accept"), QStringLiteral("Entry 5")};
}

// The words a reader must find, in either format.
QStringList ExpectedTexts(const ReportInput& input) {
  // The expected texts are collected only for entries that are not removed. Those come from the
  // entry fields, through the same TimeText, VerdictLabel and EntryTitle helpers the report uses,
  // plus four header fields and the fixed phrases.
  const ReportLanguage language = input.language;
  QStringList texts;
  for (const journal::Entry* entry : ShownEntries(input)) {
    texts << entry->content.note << TimeText(language, entry->content.time) << entry->content.unit.name
          << entry->content.unit.serial << entry->content.location << entry->content.indication
          << VerdictLabel(language, entry->content.verdict) << QString::fromLatin1(entry->digest)
          << EntryTitle(language, *entry);
  }
  texts << input.header.object << input.header.partNumber << input.header.operatorName << input.header.freeText
        << LanguagePhrases(language);
  return texts;
}

// Labels that a Russian report must not leave in English.
const char* const kEnglishLabels[] = {"Inspection report", "Object or part", "Verdict", "Place on the part",
                                      "Entries removed", "Intact", "Signatures", "Summary", "Page 1 of",
                                      "Journal SHA-256", "Entry 1", "pixels", "dated"};

// Takes the page by value and edits the copy. The style is removed first so that CSS text is never
// mistaken for page text.
QString PlainTextOfHtml(QString page) {
  page.remove(QRegularExpression(QStringLiteral("<style>.*</style>"), QRegularExpression::DotMatchesEverythingOption));
  // Each tag becomes a space, so words from adjacent cells do not run together.
  page.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
  page.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  page.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  page.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  page.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
  // &amp; is decoded last. A page holding "&amp;lt;" therefore yields "&lt;" as the reader sees
  // it, not "<" from decoding twice.
  page.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  // The expected texts are simplified too, so texts that contain newlines still match.
  return Simplified(page);
}

TEST(HtmlReport, SaysWhatTheJournalHoldsAndNothingOfARemovedEntry) {
  for (const ReportLanguage language : {ReportLanguage::English, ReportLanguage::Russian}) {
    SCOPED_TRACE(LanguageCode(language).toStdString());
    ReportInput input = SampleInput();
    input.language = language;
    const QString page = QString::fromUtf8(HtmlReport(input));
    // The page's lang attribute must follow the language chosen in the input.
    EXPECT_TRUE(page.contains(QStringLiteral("<html lang=\"%1\">").arg(LanguageCode(language))));
    const QString text = PlainTextOfHtml(page);
    for (const QString& expected : ExpectedTexts(input))
      EXPECT_TRUE(text.contains(Simplified(expected))) << expected.toStdString();
    // Entry 3 is the sample's removed entry: neither its note nor its title may appear.
    EXPECT_FALSE(text.contains(input.entries[2].content.note));
    EXPECT_FALSE(text.contains(EntryTitle(language, input.entries[2])));
    if (language == ReportLanguage::Russian)
      for (const char* label : kEnglishLabels) EXPECT_FALSE(text.contains(QLatin1String(label))) << label;
  }
}

// ---- Writing ----------------------------------------------------------------------------

TEST(ReportFiles, StandWholeOrNotAtAll) {
  // Both reports are written into one temporary directory, which the dot-file check at the end
  // inspects.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const ReportInput input = SampleInput();
  using Writer = bool (*)(const ReportInput&, const QString&, QString*);
  // Both writers share one signature: input, target path, and an error out-parameter.
  for (const auto& [name, write] : {std::pair<const char*, Writer>{"report.pdf", WritePdfReport},
                                    std::pair<const char*, Writer>{"report.html", WriteHtmlReport}}) {
    SCOPED_TRACE(name);
    QString error;
    // Into a missing folder, and over a folder: refused, nothing left behind.
    EXPECT_FALSE(write(input, dir.filePath(QStringLiteral("missing/") + QLatin1String(name)), &error));
    EXPECT_TRUE(error.contains(QLatin1String(name))) << error.toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.") + QLatin1String(name)));
    // A directory already holds this name, so the write must be refused. The error text is not
    // checked here.
    EXPECT_FALSE(write(input, dir.filePath(QStringLiteral("folder.") + QLatin1String(name)), &error));
    // Over an older file: replaced whole.
    const QString path = dir.filePath(QLatin1String(name));
    // An older file at the target path, whose contents must be replaced rather than appended to or
    // kept.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older report");
    old.close();
    ASSERT_TRUE(write(input, path, &error)) << error.toStdString();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file must start with the format's own header, so no trace of the older file can remain
    // at its start.
    EXPECT_TRUE(written.readAll().startsWith(QLatin1String(name).endsWith(QLatin1String("pdf")) ? "%PDF-" : "<!DOCTYPE html>"));
  }
  // No half-made file stays beside the reports.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QRegularExpression("^\\.")).isEmpty());
}

// A journal just begun: no header, no entry, no signature. Both formats still say so.
TEST(ReportFiles, AJournalWithoutEntriesHasAReportToo) {
  // Default-constructed, so no header, entries or signatures. The phrases checked below are
  // English, so the test relies on the default language giving English.
  ReportInput empty;
  empty.verification = {true, 0, QStringLiteral("intact")};
  // The PDF is only checked to begin with its header.
  EXPECT_TRUE(PdfReport(empty).startsWith("%PDF-"));
  const QString text = PlainTextOfHtml(QString::fromUtf8(HtmlReport(empty)));
  EXPECT_TRUE(text.contains(QStringLiteral("Entries shown 0"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("The journal is not signed."))) << text.toStdString();
}

// ---- PDF, read back with Poppler --------------------------------------------------------

class PdfPoppler : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp skips the test body when a Poppler tool is missing. Each test then gets
  // its own directory and a freshly written English PDF of the sample.
  void SetUp() override {
    for (const char* tool : {"pdftotext", "pdfimages", "pdftoppm"})
      if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
        GTEST_SKIP() << tool << " not found (the poppler-utils package)";
    ASSERT_TRUE(dir.isValid());
    input = SampleInput();
    pdf = dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    ASSERT_TRUE(WritePdfReport(input, pdf, &error)) << error.toStdString();
  }

  // EXPECT rather than ASSERT: a failed run is recorded, and its output, possibly empty, is still
  // returned. RunProgram reports -1 as the exit code on a timeout or a crash.
  ProgramRun Poppler(const char* tool, QStringList arguments) const {
    const ProgramRun run = RunProgram(QLatin1String(tool), arguments);
    EXPECT_EQ(run.exitCode, 0) << tool << ": " << run.err.toStdString();
    return run;
  }

  QTemporaryDir dir;
  ReportInput input;
  QString pdf;
};

TEST_F(PdfPoppler, TextHoldsEveryNoteTheUnitTheTimesAndEveryPageItsNumberAndTheDigest) {
  // "-" sends the text to standard output, in UTF-8 so that non-ASCII text survives.
  const QString text = QString::fromUtf8(Poppler("pdftotext", {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                                               QStringLiteral("-")}).out);
  const QString plain = Simplified(text);
  for (const QString& expected : ExpectedTexts(input)) EXPECT_TRUE(plain.contains(Simplified(expected))) << expected.toStdString();
  EXPECT_FALSE(plain.contains(input.entries[2].content.note));
  EXPECT_FALSE(plain.contains(QStringLiteral("Entry 3")));

  // pdftotext ends each page with a form feed. "p1\fp2\f" splits into three pieces, and dropping
  // the empty last piece leaves two pages.
  QStringList pages = text.split(u'\f');
  if (pages.last().trimmed().isEmpty()) pages.removeLast();
  // At least two pages, so that page numbering and the per-page digest are checked on more than
  // one page.
  ASSERT_GE(pages.size(), 2);
  for (int i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i + 1);
    // Every page must give its own number and the true total.
    EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size())));
    EXPECT_TRUE(pages[i].contains(QStringLiteral("Journal SHA-256 ") + QString::fromLatin1(input.journalDigest)));
  }
}

// pdfimages -list: one row per image, "page num type width height color comp bpc enc
// interp object ID x-ppi y-ppi size ratio".
struct ListedImage {
  int page = 0;
  QString type;
  int width = 0;
  int height = 0;
  QString encoding;
  QString interpolated;
  double xPpi = 0;
  double yPpi = 0;
};

// The first two lines of the listing are a heading and a rule, so they are skipped. Lines with
// fewer than 14 fields, such as a trailing empty line, are dropped. Rows are kept in listing
// order, which the tests match by position to the shown entries.
std::vector<ListedImage> ListImages(const QByteArray& listing) {
  std::vector<ListedImage> images;
  for (const QString& line : QString::fromUtf8(listing).split(u'\n').mid(2)) {
    const QStringList f = line.simplified().split(u' ');
    if (f.size() < 14) continue;
    // The fields are taken by position: 0 page, 2 type, 3 width, 4 height, 8 encoding, 9
    // interpolation, 12 and 13 the x and y ppi.
    images.push_back({f[0].toInt(), f[2], f[3].toInt(), f[4].toInt(), f[8], f[9], f[12].toDouble(), f[13].toDouble()});
  }
  return images;
}

// The same report in Russian: its own words in Russian in a font that has them (read back
// as text, not as boxes), the journal's texts and pictures as in English.
TEST_F(PdfPoppler, ARussianReportSaysItsWordsInRussianAndHoldsTheSamePictures) {
  // A copy of the fixture's input with only the language changed, so the journal's texts and
  // pictures are the same as in the English PDF.
  ReportInput russian = input;
  russian.language = ReportLanguage::Russian;
  const QString ruPdf = dir.filePath(QStringLiteral("ru.pdf"));
  QString error;
  ASSERT_TRUE(WritePdfReport(russian, ruPdf, &error)) << error.toStdString();
  const QString text = QString::fromUtf8(Poppler("pdftotext", {QStringLiteral("-enc"), QStringLiteral("UTF-8"), ruPdf,
                                                               QStringLiteral("-")}).out);
  const QString plain = Simplified(text);
  for (const QString& expected : ExpectedTexts(russian))
    EXPECT_TRUE(plain.contains(Simplified(expected))) << expected.toStdString();
  // Any English label still present would mean a phrase was left untranslated.
  for (const char* label : kEnglishLabels) EXPECT_FALSE(plain.contains(QLatin1String(label))) << label;
  QStringList pages = text.split(u'\f');
  if (pages.last().trimmed().isEmpty()) pages.removeLast();
  for (int i = 0; i < pages.size(); ++i)
    EXPECT_TRUE(pages[i].contains(QStringLiteral("Страница %1 из %2").arg(i + 1).arg(pages.size()))) << i + 1;

  // Extracted files take the "ru" prefix, so they cannot mix with other tests' "image" or "page"
  // files.
  Poppler("pdfimages", {QStringLiteral("-png"), ruPdf, dir.filePath(QStringLiteral("ru"))});
  // The files are sorted by name, which the comparison below takes as their order in the document.
  const QStringList extracted = QDir(dir.path()).entryList({QStringLiteral("ru-*.png")}, QDir::Files, QDir::Name);
  const std::vector<const journal::Entry*> shown = ShownEntries(russian);
  ASSERT_EQ(static_cast<std::size_t>(extracted.size()), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(Rgb(QImage(dir.filePath(extracted[static_cast<qsizetype>(i)]))), Rgb(shown[i]->content.picture))
        << shown[i]->number;
}

TEST_F(PdfPoppler, PicturesAreStoredLosslesslyAtTheirOwnPixelsAndShownAtWholeMultiples) {
  const std::vector<const journal::Entry*> shown = ShownEntries(input);
  // One listing row is expected per shown picture; a mask or stencil would add rows.
  const std::vector<ListedImage> listed = ListImages(Poppler("pdfimages", {QStringLiteral("-list"), pdf}).out);
  ASSERT_EQ(listed.size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i]->number);
    const QImage& picture = shown[i]->content.picture;
    EXPECT_EQ(listed[i].type, QStringLiteral("image"));  // no soft mask, no stencil
    EXPECT_EQ(listed[i].width, picture.width());
    EXPECT_EQ(listed[i].height, picture.height());
    // JPEG and JPX are lossy, so neither may be the stored encoding.
    EXPECT_NE(listed[i].encoding, QStringLiteral("jpeg"));
    EXPECT_NE(listed[i].encoding, QStringLiteral("jpx"));
    // With interpolation off, a viewer is not asked to smooth an enlarged picture.
    EXPECT_EQ(listed[i].interpolated, QStringLiteral("no"));
    // 96 report pixels an inch: 96 ppi is 1:1, 48 is 2:1.
    const double ppi = picture.width() == 320 ? 48 : 96;
    EXPECT_NEAR(listed[i].xPpi, ppi, 1);
    EXPECT_NEAR(listed[i].yPpi, ppi, 1);
  }

  // Extracting the pictures as PNG and comparing their pixels exactly proves the stored data
  // matches the source.
  Poppler("pdfimages", {QStringLiteral("-png"), pdf, dir.filePath(QStringLiteral("image"))});
  QStringList extracted = QDir(dir.path()).entryList({QStringLiteral("image-*.png")}, QDir::Files, QDir::Name);
  ASSERT_EQ(static_cast<std::size_t>(extracted.size()), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i]->number);
    const QImage image(dir.filePath(extracted[static_cast<qsizetype>(i)]));
    EXPECT_EQ(Rgb(image), Rgb(shown[i]->content.picture));
  }
}

// Where `picture`, each pixel a `scale` x `scale` square, stands in `page` exactly, or
// (-1, -1).
QPoint FindEnlarged(const QImage& page, const QImage& picture, int scale) {
  // For a scale of 4, a 320x234 picture becomes a 1280x936 block of 4x4 squares.
  const QImage wanted = Rgb(picture).scaled(picture.size() * scale);  // whole pixels: no smoothing
  const QImage in = Rgb(page);
  // The first pixel is a cheap filter, so the costly copy-and-compare runs only where the first
  // pixel matches.
  const QRgb first = wanted.pixel(0, 0);
  for (int y = 0; y + wanted.height() <= in.height(); ++y) {
    // The cast is valid because Rgb made the image 32 bits per pixel.
    const auto* line = reinterpret_cast<const QRgb*>(in.constScanLine(y));
    for (int x = 0; x + wanted.width() <= in.width(); ++x)
      if (line[x] == first && in.copy(x, y, wanted.width(), wanted.height()) == wanted) return {x, y};
  }
  return {-1, -1};
}

TEST_F(PdfPoppler, PagesShowThePicturesAtWholePixels) {
  // At 96 dpi a page must come out 794x1123 pixels, which checks that a page is the size of the
  // report's own pixels.
  Poppler("pdftoppm", {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), pdf,
                       dir.filePath(QStringLiteral("page"))});
  const QStringList rendered = QDir(dir.path()).entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
  ASSERT_GE(rendered.size(), 2);
  for (const QString& name : rendered) EXPECT_EQ(QImage(dir.filePath(name)).size(), QSize(794, 1123)) << name.toStdString();

  // Poppler smooths a picture it enlarges less than four times; at four times, each
  // pixel of a picture drawn on whole report pixels is a square of one colour. So a
  // page rendered at four times its pictures' size holds each of them exactly.
  const std::vector<const journal::Entry*> shown = ShownEntries(input);
  const std::vector<ListedImage> listed = ListImages(Poppler("pdfimages", {QStringLiteral("-list"), pdf}).out);
  ASSERT_EQ(listed.size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i]->number);
    // The sample's 320-wide pictures are drawn at 2:1; every other picture is drawn at 1:1.
    const int scale = shown[i]->content.picture.width() == 320 ? 2 : 1;
    // Only the page on which the listing places the picture is rendered, through -f and -l.
    const QString page = QString::number(listed[i].page);
    // One file stem per entry number, so the renders of different entries do not overwrite each
    // other.
    const QString stem = dir.filePath(QStringLiteral("entry-%1").arg(shown[i]->number));
    // Dividing by the scale is meant to keep four rendered pixels per picture pixel for both
    // sizes, which is the 4 passed to FindEnlarged. With -singlefile and no -png, the render is
    // written to the stem plus ".ppm".
    Poppler("pdftoppm", {QStringLiteral("-r"), QString::number(kPdfResolution * 4 / scale), QStringLiteral("-f"), page,
                         QStringLiteral("-l"), page, QStringLiteral("-singlefile"), pdf, stem});
    // A non-negative x means the picture was found, exactly and unsmoothed, somewhere on the page.
    EXPECT_GE(FindEnlarged(QImage(stem + QStringLiteral(".ppm")), shown[i]->content.picture, 4).x(), 0);
  }
}

}  // namespace
