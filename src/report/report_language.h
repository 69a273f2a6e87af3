#pragma once
// The language a report is written in. A report is a document handed over, read without
// the program: its words are the report room's own (English and Russian, one table in
// report_language.cpp), so the command-line tool, which has no windows, writes the same
// Russian report as the window. The window asks for its interface language's report.

#include <QString>

#include <optional>

namespace qx::report {

enum class ReportLanguage { English, Russian };

// "en" or "ru", as --language takes it; nothing for another name.
std::optional<ReportLanguage> ReportLanguageNamed(const QString& name);

// The language's code for HTML's lang attribute: "en", "ru".
QString LanguageCode(ReportLanguage language);

// `english` as the report says it in `language`: the English as given, or its row's
// Russian. A text without a row stays English.
QString ReportWord(ReportLanguage language, const char* english);

}  // namespace qx::report
