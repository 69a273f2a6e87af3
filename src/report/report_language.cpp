/*
 * Puts the report's fixed English words into Russian by finding each one in a single constant
 * table, and maps language names to the enum and to HTML codes. A check at compile time rejects
 * the table if any English text has two rows, because a lookup only ever reaches the first of
 * them.
 */
#include "report/report_language.h"

#include <string_view>

namespace qx::report {

namespace {

// One row of the table. The Russian is a UTF-16 literal, which ReportWord turns into a QString
// with fromUtf16.
struct WordPair {
  const char* english;
  const char16_t* russian;
};

// Every word of a report that is not the journal's own text: the English as the report's
// code writes it, and its Russian (the journal window's words where it shows the same).
constexpr WordPair kReportWords[] = {
    {"Inspection report", u"Протокол контроля"},
    {"unknown", u"неизвестно"},
    {"no date given", u"дата не указана"},
    {"Accept", u"Годен"},
    {"Reject", u"Брак"},
    {"Repair", u"Ремонт"},
    {"Re-test", u"Повторный контроль"},
    {"None", u"Нет"},
    {"Operator", u"Оператор"},
    {"Reviewer", u"Проверяющий"},
    // the header
    {"Object or part", u"Объект или деталь"},
    {"Serial or drawing number", u"Заводской номер или номер чертежа"},
    {"Material", u"Материал"},
    {"Method", u"Метод"},
    {"Procedure", u"Методика"},
    {"Acceptance criteria", u"Нормы оценки"},
    {"Qualification", u"Квалификация"},
    {"Place", u"Место"},
    {"Instrument", u"Прибор"},
    {"Instrument serial", u"Заводской номер прибора"},
    {"Calibration date", u"Дата калибровки"},
    {"Remarks", u"Примечания"},
    {"The header above was changed after the journal was signed.",
     u"Заголовок выше изменён после подписания журнала."},
    {"Journal", u"Журнал"},
    {"Journal SHA-256", u"SHA-256 журнала"},
    // an entry
    {"Entry %1", u"Запись %1"},
    {"Version %1, written %2", u"Версия %1, записана %2"},
    {", after the journal was signed", u", после подписания журнала"},
    {"serial %1", u"заводской номер %1"},
    {"not known", u"неизвестен"},
    {"Time", u"Время"},
    {"Replay of", u"Воспроизведение записи"},
    {"Unit", u"Блок"},
    {"Unit reports", u"Сведения блока"},
    {"Note", u"Примечание"},
    {"Place on the part", u"Место на детали"},
    {"Indication", u"Индикация"},
    {"Verdict", u"Заключение"},
    {"Picture", u"Изображение"},
    {"%1 x %2 pixels", u"%1 x %2 пикселей"},
    {"No picture.", u"Нет изображения."},
    {"The picture as shown", u"Изображение, как оно было показано"},
    // signatures, the check, the summary, the pages
    {"Signatures", u"Подписи"},
    {"The journal is not signed.", u"Журнал не подписан."},
    {"%1, dated %2 (written %3)", u"%1, дата %2 (записано %3)"},
    {"Signed digest", u"Подписанный SHA-256"},
    {"Check of the chain", u"Проверка цепочки"},
    {"Intact: every record matches its SHA-256 and its place in the chain.",
     u"Не нарушена: каждая запись совпадает со своим SHA-256 и своим местом в цепочке."},
    {"Not intact.", u"Нарушена."},
    {"Not intact: %1.", u"Нарушена: %1."},
    {"Summary", u"Сводка"},
    {"Entries", u"Записей"},
    {"Entries shown", u"Записей показано"},
    {"Entries removed (not shown)", u"Записей удалено (не показаны)"},
    {"Entries changed after a signature", u"Записей изменено после подписи"},
    {"Page %1 of %2", u"Страница %1 из %2"},
};

// A constexpr test that two strings are equal. The loop stops at the first differing character or
// at the end of `a`, and the strings are equal only if both end there. "Entries" against "Entries
// shown" stops at '\0' against ' ' and gives false.
constexpr bool SameWord(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// A second row for the same English would never be found: the build refuses one.
constexpr bool EveryEnglishOnce() {
  // Each pair of rows is compared once (j runs above i), and only while compiling.
  for (std::size_t i = 0; i < std::size(kReportWords); ++i)
    for (std::size_t j = i + 1; j < std::size(kReportWords); ++j)
      if (SameWord(kReportWords[i].english, kReportWords[j].english)) return false;
  return true;
}
static_assert(EveryEnglishOnce(), "an English text has two rows in kReportWords");

}  // namespace

// The match is exact and case-sensitive, so "EN" or an empty name gives nothing.
std::optional<ReportLanguage> ReportLanguageNamed(const QString& name) {
  if (name == QLatin1String("en")) return ReportLanguage::English;
  if (name == QLatin1String("ru")) return ReportLanguage::Russian;
  return std::nullopt;
}

// Any language other than Russian gives "en".
QString LanguageCode(ReportLanguage language) {
  return language == ReportLanguage::Russian ? QStringLiteral("ru") : QStringLiteral("en");
}

// English returns the text without searching. Russian scans the table and compares contents, not
// pointers, so a text equal to a row matches wherever it comes from. `english` must point to a
// NUL-terminated string.
QString ReportWord(ReportLanguage language, const char* english) {
  if (language == ReportLanguage::Russian)
    for (const WordPair& pair : kReportWords)
      if (std::string_view(english) == pair.english) return QString::fromUtf16(pair.russian);
  return QString::fromUtf8(english);
}

}  // namespace qx::report
