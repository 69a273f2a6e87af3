/*
 * Keeps each text of the video export in English and Russian, and picks one by the interface
 * language. PairOf maps a text to its pair, and Text returns the member for the language as a
 * QString.
 */
#include "app/video_export_texts.h"

namespace qx::app {

namespace {

// Both members point to string literals, which live for the whole run, so the pair can be returned
// by value.
struct ExportTextPair {
  const char16_t* english;
  const char16_t* russian;
};

ExportTextPair PairOf(VideoExportText text) {
  switch (text) {
    case VideoExportText::MenuEntry: return {u"Export video...", u"Экспорт видео..."};
    case VideoExportText::DialogTitle: return {u"Export video", u"Экспорт видео"};
    case VideoExportText::CaptureLabel: return {u"Capture:", u"Запись:"};
    case VideoExportText::Browse: return {u"Browse...", u"Обзор..."};
    case VideoExportText::CurrentRecording: return {u"(the current recording)", u"(текущая запись)"};
    case VideoExportText::FormatLabel: return {u"Format:", u"Формат:"};
    case VideoExportText::ScaleLabel: return {u"Scale:", u"Масштаб:"};
    case VideoExportText::Export: return {u"Export", u"Экспорт"};
    case VideoExportText::Cancel: return {u"Cancel", u"Отмена"};
    case VideoExportText::ChooseCapture: return {u"Choose a capture", u"Выбор записи"};
    // ";;" separates the file dialog's name filters, giving two filters in each language.
    case VideoExportText::CaptureFilter: return {u"Captures (*.qxcap);;All files (*)", u"Записи (*.qxcap);;Все файлы (*)"};
    case VideoExportText::SaveVideo: return {u"Save the video", u"Сохранить видео"};
    // The %1 placeholders here and below are left for the caller to fill.
    case VideoExportText::Working: return {u"Exporting %1 ...", u"Экспорт %1 ..."};
    case VideoExportText::Done: return {u"Video written: %1", u"Видео записано: %1"};
    case VideoExportText::Cancelled: return {u"Export cancelled; nothing was written.", u"Экспорт отменён; ничего не записано."};
    case VideoExportText::Failed: return {u"The video could not be made:\n%1", u"Не удалось сделать видео:\n%1"};
    case VideoExportText::NoCapture: return {u"Choose a capture file first.", u"Сначала выберите файл записи."};
  }
  // A value outside the listed cases gives empty texts in both languages.
  return {u"", u""};
}

}  // namespace

QString Text(VideoExportText text, InterfaceLanguage language) {
  const ExportTextPair pair = PairOf(text);
  // Any language other than English gets the Russian text.
  return QString::fromUtf16(language == InterfaceLanguage::English ? pair.english : pair.russian);
}

}  // namespace qx::app
