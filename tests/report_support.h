#pragma once
// A journal's worth of report input for the report's tests: several entries with
// pictures of many colours at both sizes a report shows, a removed entry, one changed
// after the signatures, and texts that a page must show as text.

#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <vector>

#include "report/report_input.h"

namespace qx::report::test {

// Every pixel its own colour from a fixed seed: any resampling, colour rounding or lossy
// compression changes some of them.
inline QImage NoisyPicture(QSize size, quint32 seed) {
  QImage picture(size, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < size.width(); ++x) line[x] = 0xff000000u | (random.generate() & 0xffffffu);
  }
  return picture;
}

// A picture of 16 colours, as the unit's screens are, in `format` (8-bit indices or 32-bit).
inline QImage FewColourPicture(QSize size, quint32 seed, QImage::Format format) {
  QList<QRgb> colours;
  for (int i = 0; i < 16; ++i) colours << qRgb((i * 53 + 7) % 256, (i * 97 + 31) % 256, (i * 29 + 200) % 256);
  QImage picture(size, QImage::Format_Indexed8);
  picture.setColorTable(colours);
  QRandomGenerator random(seed);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) picture.setPixel(x, y, random.bounded(16u));
  return picture.convertToFormat(format);
}

inline QByteArray HexDigest(char fill) { return QByteArray(64, fill); }

inline journal::Entry MakeEntry(int number, const QString& note, journal::Verdict verdict, QSize size) {
  journal::Entry entry;
  entry.id = number * 10;
  entry.number = number;
  entry.changedAt = QDateTime(QDate(2026, 12, 18), QTime(9, number, 5), Qt::UTC);
  entry.content.time = entry.changedAt;
  entry.content.unit = {QStringLiteral("QXC2207 on bus 1"), QStringLiteral("SN-%1-77").arg(4400 + number),
                        QStringLiteral("Firmware: 1.2\nVendor: 0x1234")};
  entry.content.picture = NoisyPicture(size, static_cast<quint32>(number));
  entry.content.note = note;
  entry.content.location = QStringLiteral("weld %1, 120 mm from the flange").arg(number);
  entry.content.indication = QStringLiteral("%1 dB over reference, 14 mm long").arg(number * 2);
  entry.content.verdict = verdict;
  entry.digest = HexDigest(static_cast<char>('a' + number));
  return entry;
}

// Entry 3 is removed; entry 4 has a second version written after the signatures and a
// picture of 8-bit indices; entry 2 holds markup in its texts; entry 5's picture is one
// that is shown at 1:1.
inline ReportInput SampleInput() {
  ReportInput input;
  input.header.object = QStringLiteral("Pressure vessel V-12");
  input.header.partNumber = QStringLiteral("DWG 4470-001");
  input.header.material = QStringLiteral("S355 steel, 20 mm");
  input.header.method = QStringLiteral("Pulse echo, 45° shear wave");
  input.header.procedure = QStringLiteral("UT-PROC-9");
  input.header.acceptance = QStringLiteral("Level 2");
  input.header.operatorName = QStringLiteral("Anna Smirnova");
  input.header.qualification = QStringLiteral("UT level 2");
  input.header.place = QStringLiteral("Hall 3");
  input.header.instrumentModel = QStringLiteral("QX4470");
  input.header.instrumentSerial = QStringLiteral("QX-0042");
  input.header.calibrationDate = QStringLiteral("2026-11-30");
  input.header.freeText = QStringLiteral("Сварной шов, второй проход");
  input.entries.push_back(MakeEntry(1, QStringLiteral("Root of the weld, clean"), journal::Verdict::Accept, {320, 234}));
  input.entries.push_back(MakeEntry(2, QStringLiteral("Crack <script>alert(\"x\")</script> & 'more'"),
                                    journal::Verdict::Reject, {320, 234}));
  journal::Entry removed = MakeEntry(3, QStringLiteral("Taken by mistake"), journal::Verdict::None, {320, 234});
  removed.removed = true;
  removed.version = 2;
  input.entries.push_back(removed);
  journal::Entry changed = MakeEntry(4, QStringLiteral("Porosity near the cap"), journal::Verdict::Retest, {320, 234});
  changed.version = 2;
  changed.afterSignature = true;
  changed.changedAt = QDateTime(QDate(2026, 12, 19), QTime(8, 0), Qt::UTC);
  changed.content.picture = FewColourPicture({320, 234}, 4, QImage::Format_Indexed8);
  input.entries.push_back(changed);
  journal::Entry large = MakeEntry(5, QStringLiteral("Lamination, shown as the window showed it at 2:1"),
                                   journal::Verdict::Repair, {640, 468});
  large.content.replayFile = QStringLiteral("/home/anna/captures/vessel.qxcap");
  input.entries.push_back(large);
  input.signatures.push_back({journal::Signature::Role::Operator, QStringLiteral("Anna Smirnova"), QDate(2026, 12, 18),
                              QDateTime(QDate(2026, 12, 18), QTime(17, 0), Qt::UTC), HexDigest('s')});
  input.signatures.push_back({journal::Signature::Role::Reviewer, QStringLiteral("Oleg Petrov"), QDate(2026, 12, 19),
                              QDateTime(QDate(2026, 12, 19), QTime(7, 30), Qt::UTC), HexDigest('t')});
  input.journalDigest = QByteArray("0123456789abcdef").repeated(4);
  input.verification = {true, 0, QStringLiteral("intact")};
  input.journalPath = QStringLiteral("/home/anna/vessel.qxj");
  return input;
}

inline std::vector<const journal::Entry*> ShownEntries(const ReportInput& input) {
  std::vector<const journal::Entry*> shown;
  for (const journal::Entry& entry : input.entries)
    if (!entry.removed) shown.push_back(&entry);
  return shown;
}

struct ProgramRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

inline ProgramRun RunProgram(const QString& program, const QStringList& arguments, int milliseconds = 60000) {
  QProcess process;
  process.start(program, arguments);
  ProgramRun run;
  if (!process.waitForFinished(milliseconds)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

// Text as a reader sees it: runs of white space as one space.
inline QString Simplified(const QString& text) { return text.simplified(); }

}  // namespace qx::report::test
