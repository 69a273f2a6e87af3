// Writes the report tests' sample journal through the store, for the browser's look at
// its HTML report: `report_sample DIR` makes DIR/sample.qxj (entry 3 removed, entry 4
// changed after the operator's signature) and, for each entry the report shows, the
// picture as it was marked (DIR/entry-N.png), with DIR/expected.json saying what the page
// must show: [{ "number", "picture", "scale", "note" }], and "removedNote".

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "journal/journal.h"
#include "report/report_input.h"
#include "report_support.h"

namespace {

int fail(const QString& why) {
  std::fprintf(stderr, "report_sample: %s\n", why.toLocal8Bit().constData());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (argc != 2) return fail(QStringLiteral("usage: report_sample DIR"));
  const QDir dir(QFile::decodeName(argv[1]));
  const qx::report::ReportInput sample = qx::report::test::SampleInput();

  QString error;
  std::unique_ptr<qx::journal::Journal> journal = qx::journal::Journal::open(dir.filePath(QStringLiteral("sample.qxj")), &error);
  if (!journal || !journal->setHeader(sample.header, &error)) return fail(error);
  QJsonArray shown;
  QString removedNote;
  for (const qx::journal::Entry& entry : sample.entries) {
    const std::optional<qint64> id = journal->addEntry(entry.content, &error);
    if (!id) return fail(error);
    if (entry.removed) {
      if (!journal->removeEntry(*id, &error)) return fail(error);
      removedNote = entry.content.note;
      continue;
    }
    const QString picture = QStringLiteral("entry-%1.png").arg(entry.number);
    if (!entry.content.picture.save(dir.filePath(picture), "PNG")) return fail(QStringLiteral("cannot write ") + picture);
    shown.append(QJsonObject{{QStringLiteral("number"), entry.number},
                             {QStringLiteral("picture"), picture},
                             {QStringLiteral("scale"), entry.content.picture.width() <= 320 ? 2 : 1},
                             {QStringLiteral("note"), entry.content.note}});
  }
  if (!journal->sign(qx::journal::Signature::Role::Operator, sample.header.operatorName, QDate(2026, 12, 18), &error))
    return fail(error);
  journal.reset();

  QFile expected(dir.filePath(QStringLiteral("expected.json")));
  if (!expected.open(QIODevice::WriteOnly)) return fail(expected.errorString());
  expected.write(QJsonDocument(QJsonObject{{QStringLiteral("entries"), shown},
                                           {QStringLiteral("removedNote"), removedNote}})
                     .toJson());
  return 0;
}
