#pragma once
// The report as a PDF (A4, through Qt's own PDF writer): every entry's picture is put in
// whole as a lossless image at its own pixels and drawn at 1:1 or 2:1 of the report's
// 96 pixels an inch; every page says its number and the journal's digest.

#include <QByteArray>
#include <QString>

#include "report/report_input.h"

namespace qx::report {

// The pixels an inch the report is laid out in: a picture shown at 1:1 has the size it
// has on a common screen.
inline constexpr int kPdfResolution = 96;

// The document's bytes.
QByteArray PdfReport(const ReportInput& input);

// Writes the document whole under `path` or not at all; false with `error` set.
bool WritePdfReport(const ReportInput& input, const QString& path, QString* error);

}  // namespace qx::report
