/*
 * Builds a journal report as one self-contained HTML page. HtmlReport writes a head whose
 * Content-Security-Policy allows only data: images and the single style block, named by its
 * SHA-256. The body follows with the header fields, signatures, chain check, summary and each
 * entry not removed, pictures inlined as base64 PNG. Every text from the journal passes through
 * Escaped, and the wording comes from report_text's functions in the report's language.
 * WriteHtmlReport hands the UTF-8 bytes to WriteWholeFile and turns its message into `error`.
 */
#include "report/report_html.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QImageWriter>

#include "record/whole_file.h"
#include "report/report_text.h"

namespace qx::report {

namespace {

// The page's whole style; the policy allows this text and no other (its hash), so not
// even a style attribute takes effect.
constexpr char kStyle[] =
    "body{font-family:sans-serif;font-size:11pt;margin:2em auto;max-width:60em;color:#000;background:#fff}"
    "h1{font-size:18pt}h2{font-size:14pt;margin-top:1.5em;border-bottom:1px solid #888}"
    "table{border-collapse:collapse;margin:.5em 0}"
    "th,td{text-align:left;vertical-align:top;padding:.15em .6em .15em 0}"
    "th{font-weight:bold;white-space:nowrap}td{white-space:pre-wrap;overflow-wrap:anywhere}"
    "table.summary td,table.summary th{border:1px solid #888;padding:.15em .6em}"
    ".code{font-family:monospace}.after{font-weight:bold}.bad{font-weight:bold;color:#a00}"
    "img{display:block;margin:.5em 0}img.x2{image-rendering:pixelated}"
    "section.entry{break-inside:avoid}"
    "footer{margin-top:2em;border-top:1px solid #888;font-size:9pt}";

// QString::toHtmlEscaped escapes <, >, & and the double quote, so its output is also fit for a
// double-quoted attribute such as alt.
QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

QByteArray StyleHash() {
  // The policy's 'sha256-' source takes the base64 of the raw digest. It must hash exactly the
  // bytes between <style> and </style>, which is why kStyle is inserted unchanged in HtmlReport.
  return QCryptographicHash::hash(QByteArray(kStyle), QCryptographicHash::Sha256).toBase64();
}

// PNG is lossless, so the indexed pictures kept by ReadReportInput reach the page pixel for pixel.
QByteArray PngOf(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.write(image);
  return png;
}

void AppendFields(QString& html, const std::vector<Field>& fields) {
  html += QStringLiteral("<table>\n");
  for (const Field& field : fields) {
    // Each field is one row, with its label in the header cell; a field marked code gets the
    // monospace class.
    html += QStringLiteral("<tr><th>") + Escaped(field.label) + QStringLiteral("</th><td");
    if (field.code) html += QStringLiteral(" class=\"code\"");
    html += u'>' + Escaped(field.value) + QStringLiteral("</td></tr>\n");
  }
  html += QStringLiteral("</table>\n");
}

void AppendSummary(QString& html, const ReportInput& input) {
  const ReportLanguage language = input.language;
  html += QStringLiteral("<h2>") + Escaped(ReportWord(language, "Summary")) +
          QStringLiteral("</h2>\n<table class=\"summary\">\n<tr><th>") + Escaped(ReportWord(language, "Verdict")) +
          QStringLiteral("</th><th>") + Escaped(ReportWord(language, "Entries")) + QStringLiteral("</th></tr>\n");
  // Each row pairs a verdict with its count of entries, as Summarise derives them from the whole
  // input.
  for (const Field& row : SummaryRows(language, Summarise(input)))
    html += QStringLiteral("<tr><td>") + Escaped(row.label) + QStringLiteral("</td><td>") + Escaped(row.value) +
            QStringLiteral("</td></tr>\n");
  html += QStringLiteral("</table>\n");
}

void AppendPicture(QString& html, ReportLanguage language, const QImage& picture) {
  if (picture.isNull()) {
    html += QStringLiteral("<p>") + Escaped(ReportWord(language, "No picture.")) + QStringLiteral("</p>\n");
    return;
  }
  // The report's pixels are CSS pixels; 60em at 11pt is about 880 of them.
  const int scale = PictureScale(picture.size(), 880);
  html += QStringLiteral("<img%1 width=\"%2\" height=\"%3\" alt=\"%4\" src=\"data:image/png;base64,")
              .arg(scale == 2 ? QStringLiteral(" class=\"x2\"") : QString())
              .arg(picture.width() * scale)
              .arg(picture.height() * scale)
              .arg(Escaped(ReportWord(language, "The picture as shown")));
  // Base64 is plain ASCII, so the Latin-1 conversion keeps it exact.
  html += QString::fromLatin1(PngOf(picture).toBase64());
  html += QStringLiteral("\">\n");
}

void AppendEntry(QString& html, ReportLanguage language, const journal::Entry& entry) {
  // The id gives each entry an anchor by its number, for example "entry-12".
  html += QStringLiteral("<section class=\"entry\" id=\"entry-%1\">\n<h2>").arg(entry.number) +
          Escaped(EntryTitle(language, entry)) + QStringLiteral("</h2>\n");
  const QString version = EntryVersionText(language, entry);
  if (!version.isEmpty())
    html += QStringLiteral("<p%1>").arg(entry.afterSignature ? QStringLiteral(" class=\"after\"") : QString()) +
            Escaped(version) + QStringLiteral("</p>\n");
  AppendPicture(html, language, entry.content.picture);
  AppendFields(html, EntryFields(language, entry));
  html += QStringLiteral("</section>\n");
}

}  // namespace

QByteArray HtmlReport(const ReportInput& input) {
  const ReportLanguage language = input.language;
  const auto word = [language](const char* english) { return ReportWord(language, english); };
  // The same digest appears in the header table and again in the footer.
  const QString digest = QString::fromLatin1(input.journalDigest);
  QString html;
  // %1 is the style's hash and %2 the language code. default-src 'none' refuses scripts, fonts,
  // frames and remote content, and img-src data: admits only the inlined pictures.
  html += QStringLiteral(
              "<!DOCTYPE html>\n<html lang=\"%2\">\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
              "style-src 'sha256-%1'; form-action 'none'; base-uri 'none'\">\n"
              "<meta name=\"referrer\" content=\"no-referrer\">\n<title>")
              .arg(QString::fromLatin1(StyleHash()), LanguageCode(language));
  html += Escaped(ReportTitle(language));
  // The object is made printable before escaping, both in the title and in the fields.
  if (!input.header.object.isEmpty()) html += QStringLiteral(": ") + Escaped(Printable(input.header.object));
  html += QStringLiteral("</title>\n<style>") + QString::fromLatin1(kStyle) + QStringLiteral("</style>\n</head>\n<body>\n");

  html += QStringLiteral("<h1>") + Escaped(ReportTitle(language)) + QStringLiteral("</h1>\n");
  std::vector<Field> header = HeaderFields(language, input.header);
  // Only the journal's file name is shown, not its folder. The third value marks the field as
  // code.
  header.push_back({word("Journal"), Printable(QFileInfo(input.journalPath).fileName()), true});
  header.push_back({word("Journal SHA-256"), digest, true});
  AppendFields(html, header);
  if (input.headerChangedAfterSignature)
    html += QStringLiteral("<p class=\"after\">") + Escaped(HeaderChangedText(language)) + QStringLiteral("</p>\n");
  html += QStringLiteral("<h2>") + Escaped(word("Signatures")) + QStringLiteral("</h2>\n");
  AppendFields(html, SignatureFields(language, input.signatures));
  // A broken chain gets the bad class, bold and red.
  html += QStringLiteral("<h2>") + Escaped(word("Check of the chain")) + QStringLiteral("</h2>\n<p%1>")
              .arg(input.verification.intact ? QString() : QStringLiteral(" class=\"bad\"")) +
          Escaped(VerificationText(language, input.verification)) + QStringLiteral("</p>\n");
  AppendSummary(html, input);

  // Removed entries are left out here, while the summary above still receives the whole list.
  for (const journal::Entry& entry : input.entries)
    if (!entry.removed) AppendEntry(html, language, entry);

  // The footer repeats the digest, so the end of a printed copy carries it too.
  html += QStringLiteral("<footer class=\"code\">") + Escaped(word("Journal SHA-256")) + u' ' + Escaped(digest) +
          QStringLiteral("</footer>\n</body>\n</html>\n");
  // UTF-8, matching the meta charset declared at the top.
  return html.toUtf8();
}

bool WriteHtmlReport(const ReportInput& input, const QString& path, QString* error) {
  const QByteArray page = HtmlReport(input);
  // WriteWholeFile returns an empty text on success and its problem otherwise; `error` may be
  // null.
  const QString problem = record::WriteWholeFile(path, page.constData(), static_cast<std::size_t>(page.size()));
  if (problem.isEmpty()) return true;
  if (error) *error = problem;
  return false;
}

}  // namespace qx::report
