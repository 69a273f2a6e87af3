#pragma once
// The report as one HTML file that stands alone: the pictures inlined as PNG (their
// exact pixels), no script, and a Content-Security-Policy that lets the page fetch
// nothing. Every text of the journal is escaped: notes are whatever the operator typed.

#include <QByteArray>
#include <QString>

#include "report/report_input.h"

namespace qx::report {

// The page, UTF-8.
QByteArray HtmlReport(const ReportInput& input);

// Writes the page whole under `path` or not at all; false with `error` set.
bool WriteHtmlReport(const ReportInput& input, const QString& path, QString* error);

}  // namespace qx::report
