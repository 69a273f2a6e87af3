#include "ui/interface_language.h"

#include <QCoreApplication>
#include <QTranslator>

namespace qx::app {

namespace {

struct TextPair {
  const char16_t* english;
  const char16_t* russian;
};

TextPair PairOf(TextTarget target) {
  switch (target) {
    case TextTarget::WindowCaption:
      return {u"QX4470 Ultrasonic Flow Detector - USB Virtual Device",
              u"QX4470 ультразвуковой дефектоскоп - виртуальный прибор USB"};
    case TextTarget::FileMenu: return {u"File", u"Файл"};
    case TextTarget::SaveMenu: return {u"Save", u"Сохранить"};
    case TextTarget::ExitMenu: return {u"Exit", u"Выход"};
    case TextTarget::ViewMenu: return {u"View", u"Вид"};
    case TextTarget::InterfaceMenu: return {u"Interface", u"Интерфейс"};
    case TextTarget::ScaleMenu_one_at_one: return {u"Scale 1:1", u"Масштаб 1:1"};
    case TextTarget::ScaleMenu_two_at_one: return {u"Scale 2:1", u"Масштаб 2:1"};
    case TextTarget::USB_Events_BitBtn: return {u"USB Events", u"События USB"};
    case TextTarget::DrawCheckBox: return {u"Dinamic View", u"Вывод картинки"};
    case TextTarget::Calibration_Label: return {u"Calibration", u"Настройка"};
    case TextTarget::Test_Label: return {u"Test", u"УЗ контроль"};
    case TextTarget::Memory_Label: return {u"Memory", u"Данные"};
    case TextTarget::Help_Label: return {u"Help", u"Помощь"};
    case TextTarget::Escape_Label: return {u"Escape", u"Отмена"};
    case TextTarget::Enter_Label: return {u"Enter", u"Ввод"};
  }
  return {u"", u""};
}

}  // namespace

QString InterfaceText(TextTarget target, InterfaceLanguage language) {
  const TextPair pair = PairOf(target);
  return QString::fromUtf16(language == InterfaceLanguage::English ? pair.english : pair.russian);
}

}  // namespace qx::app

// ---- added texts ----------------------------------------------------------------------

namespace qx::app {

namespace {

// English as written in the code, and its Russian. One row a text, in any window.
constexpr TextPair kAddedTexts[] = {
    // File menu and snapshots
    {u"Snapshot", u"Снимок"},
    {u"Snapshot folder...", u"Папка снимков..."},
    {u"Folder for snapshots", u"Папка для снимков"},
    {u"Snapshot saved: %1", u"Снимок сохранён: %1"},
    {u"Snapshot: %1", u"Снимок: %1"},
    // the keys' tool tips
    {u"Keyboard: %1", u"Клавиатура: %1"},
    {u" or ", u" или "},
    // the save dialog's questions and filters
    {u"%1\nThe folder does not exist.\nCheck the path.", u"%1\nПапка не существует.\nПроверьте путь."},
    {u"%1\nThis file does not exist.\nCreate the file?", u"%1\nФайл не существует.\nСоздать файл?"},
    {u"Bitmaps (*.bmp)", u"Точечные рисунки (*.bmp)"},
    {u"All pictures (%1)", u"Все рисунки (%1)"},
    {u"All files (*)", u"Все файлы (*)"},
    // writing pictures
    {u"Cannot create file \"%1\". %2", u"Не удаётся создать файл \"%1\". %2"},
    {u"Cannot write file \"%1\". %2", u"Не удаётся записать файл \"%1\". %2"},
    {u"It is not a regular file.", u"Это не обычный файл."},
    // the error report
    {u"Unknown error", u"Неизвестная ошибка"},
    // recording
    {u"Record", u"Запись"},
    {u"Stop recording", u"Остановить запись"},
    {u"Record to file...", u"Записать в файл..."},
    {u"REC", u"ЗАП"},
    {u"Record the screen stream (Ctrl+R)", u"Запись потока экрана (Ctrl+R)"},
    // File, "Export video..."
    {u"Export video...", u"Экспорт видео..."},
    {u"Export video", u"Экспорт видео"},
    {u"Capture:", u"Запись:"},
    {u"Browse...", u"Обзор..."},
    {u"(the current recording)", u"(текущая запись)"},
    {u"Format:", u"Формат:"},
    {u"Scale:", u"Масштаб:"},
    {u"Export", u"Экспорт"},
    {u"Cancel", u"Отмена"},
    {u"Choose a capture", u"Выбор записи"},
    {u"Captures (*.qxcap);;All files (*)", u"Записи (*.qxcap);;Все файлы (*)"},
    {u"Save the video", u"Сохранить видео"},
    {u"Exporting %1 ...", u"Экспорт %1 ..."},
    {u"Video written: %1", u"Видео записано: %1"},
    {u"Export cancelled; nothing was written.", u"Экспорт отменён; ничего не записано."},
    {u"The video could not be made:\n%1", u"Не удалось сделать видео:\n%1"},
    {u"Choose a capture file first.", u"Сначала выберите файл записи."},
    // the banner over a picture that no longer streams
    {u"No live picture", u"Нет живой картинки"},
    {u"No live picture since %1", u"Нет живой картинки с %1"},
    // demo mode's "Simulated unit" menu
    {u"Simulated unit", u"Имитатор блока"},
    {u"Unplug", u"Отключить"},
    {u"Plug in", u"Подключить"},
    {u"Stall for 3 s", u"Зависание на 3 с"},
    {u"Burst of bus errors", u"Серия ошибок на шине"},
    {u"Halt the endpoint", u"Остановка конечной точки"},
    {u"Refuse requests", u"Отказ на запросы"},
    {u"Deny permission", u"Запретить доступ"},
    {u"Back to normal", u"Вернуть в норму"},
};

class AddedTextsTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                    int /*n*/) const override {
    // Qt's own dialogs and buttons keep their texts: their contexts are Qt's class names.
    if (!context || !sourceText || context[0] == 'Q') return {};
    return RussianOfAddedText(QString::fromUtf8(sourceText));
  }
  bool isEmpty() const override { return false; }
};

AddedTextsTranslator& Translator() {
  static AddedTextsTranslator translator;
  return translator;
}

InterfaceLanguage gAddedTextsLanguage = InterfaceLanguage::English;

}  // namespace

QString AddedText(const char* english) { return QCoreApplication::translate("qx::app", english); }

QString AddedTextIn(InterfaceLanguage language, const char* english) {
  const QString text = QString::fromUtf8(english);
  if (language == InterfaceLanguage::English) return text;
  const QString russian = RussianOfAddedText(text);
  return russian.isNull() ? text : russian;
}

QString RussianOfAddedText(const QString& english) {
  for (const TextPair& pair : kAddedTexts)
    if (english == QStringView(pair.english)) return QString::fromUtf16(pair.russian);
  return {};
}

void SwitchAddedTexts(InterfaceLanguage language) {
  if (language == gAddedTextsLanguage) return;
  gAddedTextsLanguage = language;
  if (language == InterfaceLanguage::Russian)
    QCoreApplication::installTranslator(&Translator());
  else
    QCoreApplication::removeTranslator(&Translator());
}

InterfaceLanguage AddedTextsLanguage() { return gAddedTextsLanguage; }

}  // namespace qx::app
