/*
 * Keeps the interface's words in English or Russian from one table that pairs each English text
 * with its Russian. InterfaceText looks a text up by its English each time it is called and reads
 * the language from one file-wide setting. SwitchInterfaceLanguage changes that setting and
 * installs or removes two translators: one answers from the same table, the other holds Qt's own
 * Russian texts. Installing or removing them makes Qt send QEvent::LanguageChange to the windows,
 * and RetranslateOnLanguageChange lets an object that is not a widget rerun its text setup on that
 * event. The build refuses a table with two rows for the same English.
 */
#include "ui/interface_language.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>
#include <string_view>

namespace qx::app {

namespace {

// One row of kInterfaceTexts. Rows are found only by `english`, which must match the caller's text
// exactly, byte for byte.
struct TextPair {
  // A narrow literal, compared as it stands and turned into a QString with fromUtf8 when no
  // Russian is used.
  const char* english;
  // A UTF-16 literal (u"..."), so QString::fromUtf16 takes it without decoding from a locale.
  const char16_t* russian;
};

// Every text that follows the interface language: the English as the code writes it, and
// its Russian. One row a text, whichever window shows it.
constexpr TextPair kInterfaceTexts[] = {
    // The main window's sixteen, in the order the window sets them.
    {"QX4470 Ultrasonic Flow Detector - USB Virtual Device",
     u"QX4470 ультразвуковой дефектоскоп - виртуальный прибор USB"},
    {"File", u"Файл"},
    {"Save", u"Сохранить"},
    {"Exit", u"Выход"},
    {"View", u"Вид"},
    {"Interface", u"Интерфейс"},
    {"Scale 1:1", u"Масштаб 1:1"},
    {"Scale 2:1", u"Масштаб 2:1"},
    {"USB Events", u"События USB"},
    {"Dinamic View", u"Вывод картинки"},
    {"Calibration", u"Настройка"},
    {"Test", u"УЗ контроль"},
    {"Memory", u"Данные"},
    {"Help", u"Помощь"},
    {"Escape", u"Отмена"},
    {"Enter", u"Ввод"},
    // File menu and snapshots
    {"Snapshot", u"Снимок"},
    {"Snapshot folder...", u"Папка снимков..."},
    {"Folder for snapshots", u"Папка для снимков"},
    {"Snapshot saved: %1", u"Снимок сохранён: %1"},
    {"Scale %1:1 does not fit the screen (%2 x %3): kept %4:1",
     u"Масштаб %1:1 не помещается на экране (%2 x %3): оставлен %4:1"},
    {"Snapshot: %1", u"Снимок: %1"},
    // the keys' tool tips
    {"Keyboard: %1", u"Клавиатура: %1"},
    {" or ", u" или "},
    // the save dialog's questions and filters
    {"%1\nThe folder does not exist.\nCheck the path.", u"%1\nПапка не существует.\nПроверьте путь."},
    {"%1\nThis file does not exist.\nCreate the file?", u"%1\nФайл не существует.\nСоздать файл?"},
    {"Bitmaps (*.bmp)", u"Точечные рисунки (*.bmp)"},
    {"All pictures (%1)", u"Все рисунки (%1)"},
    {"All files (*)", u"Все файлы (*)"},
    // writing pictures
    {"Cannot create file \"%1\". %2", u"Не удаётся создать файл \"%1\". %2"},
    {"Cannot write file \"%1\". %2", u"Не удаётся записать файл \"%1\". %2"},
    {"It is not a regular file.", u"Это не обычный файл."},
    // the error report
    {"Unknown error", u"Неизвестная ошибка"},
    // recording
    {"Record", u"Запись"},
    {"Stop recording", u"Остановить запись"},
    {"Record to file...", u"Записать в файл..."},
    {"REC", u"ЗАП"},
    {"Record the screen stream (Ctrl+R)", u"Запись потока экрана (Ctrl+R)"},
    {"Recording", u"Запись"},
    {"Recording ended (%1): %2", u"Запись прекращена (%1): %2"},
    {"The recording into %1 has ended: %2.", u"Запись в %1 прекращена: %2."},
    {"the unit was unplugged", u"блок отключён"},
    {"the disk could not keep up", u"диск не успевал записывать"},
    {"writing failed", u"ошибка записи"},
    {"stopped", u"остановлена"},
    {"%1 screens were lost.", u"Потеряно кадров: %1."},
    {"%1 exists already.\nReplace it?", u"%1 уже существует.\nЗаменить его?"},
    {"Cannot record to %1:\n%2", u"Не удаётся записать в %1:\n%2"},
    {"the name holds the character \uFFFD, which stands in for bytes that are not text; the file dialog cannot name "
     "such a file exactly: rename the file or its folder, or record with --record",
     u"имя содержит знак \uFFFD, который стоит на месте байтов, не являющихся текстом; окно выбора файла не может "
     u"точно назвать такой файл: переименуйте файл или его папку либо запишите с --record"},
    // the mark of a replay
    {"Replay: %1, %2", u"Повтор: %1, %2"},
    // File, "Export video..."
    {"Export video...", u"Экспорт видео..."},
    {"Export video", u"Экспорт видео"},
    {"Capture:", u"Запись:"},
    {"Browse...", u"Обзор..."},
    {"(the current recording)", u"(текущая запись)"},
    {"Format:", u"Формат:"},
    {"Scale:", u"Масштаб:"},
    {"Export", u"Экспорт"},
    {"Cancel", u"Отмена"},
    {"Choose a capture", u"Выбор записи"},
    {"Captures (*.qxcap);;All files (*)", u"Записи (*.qxcap);;Все файлы (*)"},
    {"Save the video", u"Сохранить видео"},
    {"Exporting %1 ...", u"Экспорт %1 ..."},
    {"Video written: %1", u"Видео записано: %1"},
    {"Export cancelled; nothing was written.", u"Экспорт отменён; ничего не записано."},
    {"The video could not be made:\n%1", u"Не удалось сделать видео:\n%1"},
    {"Choose a capture file first.", u"Сначала выберите файл записи."},
    {"GIF (16 colours, exact)", u"GIF (16 цветов, точно)"},
    {"MP4 (H.264 4:4:4, full colour)", u"MP4 (H.264 4:4:4, полный цвет)"},
    // the banner over a picture that no longer streams
    {"No live picture", u"Нет живой картинки"},
    {"No live picture since %1", u"Нет живой картинки с %1"},
    {"Paused: Continue in the USB events window", u"Пауза: «Continue» в окне событий USB"},
    {"The unit sends no screens: see the USB events window", u"Блок не присылает картинку: см. окно событий USB"},
    {"The unit cannot be read: see the USB events window", u"Блок не удаётся открыть: см. окно событий USB"},
    {"No QXC2207 unit: plug it in (man qx4470 says how to allow access), or try qx4470 --demo",
     u"Блок QXC2207 не подключён: подключите его (доступ описан в man qx4470) или запустите qx4470 --demo"},
    // the live view's page in a witness's browser
    {"QX4470 live view", u"QX4470: трансляция экрана"},
    {"The desk's own picture is held (\"Dinamic View\" is off); this page stays live",
     u"Картинка на пульте остановлена («Вывод картинки» выключен); здесь картинка живая"},
    {"Connecting...", u"Подключение..."},
    {"Live", u"В эфире"},
    {"Connection lost: trying again", u"Связь потеряна: повторное подключение"},
    {"No unit connected", u"Блок не подключён"},
    {"%1 frames/s", u"%1 кадр/с"},
    {"Scale", u"Масштаб"},
    {"Fit", u"По окну"},
    {"This link is not valid (sharing was stopped or started again): ask for a new link",
     u"Ссылка недействительна (трансляция остановлена или начата заново): попросите новую ссылку"},
    {"The live view already has as many viewers as it takes: try again later",
     u"У трансляции уже столько зрителей, сколько она принимает: попробуйте позже"},
    {"The live view closed the connection", u"Трансляция закрыла соединение"},
    {"Keys: the instrument's keys, or the PC keys in their tool tips",
     u"Клавиши прибора; клавиши ПК указаны в подсказках"},
    // sharing the live view
    {"Share live view...", u"Трансляция экрана..."},
    {"Share live view", u"Трансляция экрана"},
    {"Share the live view with web browsers", u"Трансляция экрана в веб-браузеры"},
    {"Address:", u"Адрес:"},
    {"Port:", u"Порт:"},
    {"Allow key presses", u"Разрешить нажатия клавиш"},
    {"Start sharing", u"Начать трансляцию"},
    {"Stop sharing", u"Остановить трансляцию"},
    {"View link:", u"Ссылка для просмотра:"},
    {"Control link:", u"Ссылка для управления:"},
    {"Copy", u"Копировать"},
    {"Anyone with the control link can press the instrument's keys.",
     u"Любой, у кого есть ссылка для управления, может нажимать клавиши прибора."},
    {"Certificate fingerprint (SHA-256):", u"Отпечаток сертификата (SHA-256):"},
    {"The view link for a tablet or phone:", u"Ссылка для просмотра на планшете или телефоне:"},
    {"Shared: %1 watching", u"Трансляция: смотрят %1"},
    // demo mode's "Simulated unit" menu
    {"Simulated unit", u"Имитатор блока"},
    {"Unplug", u"Отключить"},
    {"Plug in", u"Подключить"},
    {"Stall for 3 s", u"Зависание на 3 с"},
    {"Burst of bus errors", u"Серия ошибок на шине"},
    {"Halt the endpoint", u"Остановка конечной точки"},
    {"Refuse requests", u"Отказ на запросы"},
    {"Deny permission", u"Запретить доступ"},
    {"Back to normal", u"Вернуть в норму"},
    // the end of a replay
    {"Replay finished: the picture is the recording's last screen",
     u"Повтор окончен: на картинке последний экран записи"},
    {"Replay finished", u"Повтор окончен"},
    // the Help menu
    {"Keyboard map...", u"Клавиатура..."},
    {"Manual...", u"Руководство..."},
    {"About QX4470...", u"О программе QX4470..."},
    {"Keyboard map", u"Клавиатура"},
    {"Manual", u"Руководство"},
    {"About QX4470", u"О программе QX4470"},
    {"The instrument's keys on the PC keyboard:", u"Клавиши прибора на клавиатуре ПК:"},
    {"The window's own keys:", u"Клавиши окна:"},
    {"The instrument's keys act while the main window or the USB events window is active, and not while a menu, "
     "a dialog or a text field has the keyboard.",
     u"Клавиши прибора действуют, когда активно главное окно или окно событий USB, и не действуют, пока "
     u"клавиатура у меню, диалога или поля ввода."},
    {"Open the menus", u"Открыть меню"},
    {"Open the File, View, Interface or Help menu", u"Открыть меню «Файл», «Вид», «Интерфейс» или «Помощь»"},
    {"Calibration key (spanner)", u"Клавиша «Настройка» (гаечный ключ)"},
    {"Test key (probe over waves)", u"Клавиша «УЗ контроль» (датчик над волнами)"},
    {"Memory key (floppy disk)", u"Клавиша «Данные» (дискета)"},
    {"Help key (?)", u"Клавиша «Помощь» (?)"},
    {"Up arrow", u"Стрелка вверх"},
    {"Left arrow", u"Стрелка влево"},
    {"Right arrow", u"Стрелка вправо"},
    {"Down arrow", u"Стрелка вниз"},
    {"Previous screen (left triangle)", u"Предыдущий экран (треугольник влево)"},
    {"Next screen (right triangle)", u"Следующий экран (треугольник вправо)"},
    {"Version %1", u"Версия %1"},
    {"Build: Qt %1 (running on Qt %2), %3", u"Сборка: Qt %1 (работает на Qt %2), %3"},
    {"Licence: proprietary, all rights reserved.", u"Лицензия: собственническая, все права защищены."},
    {"<p>The manual is the manual page: in a terminal type <b>man qx4470</b> (and <b>man qx4470-render</b> for the "
     "command-line renderer).</p><p><b>qx4470 --help</b> lists the options. The package's documents are in "
     "/usr/share/doc/qx4470.</p>",
     u"<p>Руководство — страница man: в терминале наберите <b>man qx4470</b> (и <b>man qx4470-render</b> для "
     u"программы командной строки).</p><p><b>qx4470 --help</b> перечисляет параметры. Документы пакета — в "
     u"/usr/share/doc/qx4470.</p>"},
    // the sharing dialog's address note and Copy
    {"Copied", u"Скопировано"},
    {"Only this computer can open links on %1.", u"Ссылки на %1 открываются только на этом компьютере."},
    {"This computer has no network address for other devices.",
     u"У этого компьютера нет сетевого адреса для других устройств."},
    {"For other devices use one of this computer's addresses: %1",
     u"Для других устройств укажите один из адресов этого компьютера: %1"},
    {"%1 opens every network interface of this computer: anyone on those networks can reach the page, and the links "
     "work with any of its addresses.",
     u"%1 открывает все сетевые интерфейсы этого компьютера: страница доступна всем в этих сетях, а ссылки работают "
     u"с любым из его адресов."},
    // "USB events": saving the log
    {"Save log...", u"Сохранить журнал..."},
    {"Save the log", u"Сохранить журнал"},
    {"Text files (*.txt)", u"Текстовые файлы (*.txt)"},
    // recording: the file taken away while it is written
    {"the file was deleted", u"файл удалён"},
    {"The file being recorded, %1, was deleted", u"Файл записи %1 удалён"},
    {"The file being recorded was renamed to %1", u"Файл записи переименован в %1"},
    // video export: the MP4 every player plays
    {"MP4 compatible (H.264 4:2:0, plays in browsers)", u"MP4 совместимый (H.264 4:2:0, для браузеров)"},
    {"Open folder", u"Открыть папку"},
    // the inspection journal: File menu, Mark, the note box, the journal window
    {"Journal...", u"Журнал контроля..."},
    {"Mark", u"Отметка"},
    {"Journal report...", u"Отчёт по журналу..."},
    {"Journal report", u"Отчёт по журналу"},
    {"Journal", u"Журнал контроля"},
    {"Mark the picture in the inspection journal (Ctrl+J)", u"Отметить изображение в журнале контроля (Ctrl+J)"},
    {"Inspection journals (*.qxjournal);;All files (*)", u"Журналы контроля (*.qxjournal);;Все файлы (*)"},
    {"Open or create a journal", u"Открыть или создать журнал контроля"},
    {"The journal could not be opened: %1", u"Журнал контроля не открыт: %1"},
    {"The journal is read-only: %1", u"Журнал контроля только для чтения: %1"},
    {"A clip is playing: mark when it has ended", u"Идёт фрагмент: отметьте после его окончания"},
    {"Marked: write a note", u"Отмечено: введите примечание"},
    {"Marked: keeping the seconds after it", u"Отмечено: сохраняются следующие секунды"},
    {"Journal entry %1 kept", u"Запись %1 сохранена в журнале"},
    {"The mark was not kept", u"Отметка не сохранена"},
    {"The mark was not kept: %1", u"Отметка не сохранена: %1"},
    {"no journal is open", u"журнал контроля не открыт"},
    {"journal entry %1", u"запись журнала %1"},
    {"The clip cannot be played: %1", u"Фрагмент не воспроизводится: %1"},
    {"PDF (*.pdf);;HTML (*.html *.htm)", u"PDF (*.pdf);;HTML (*.html *.htm)"},
    {"The report was not written: %1", u"Отчёт не записан: %1"},
    {"Report written", u"Отчёт записан"},
    {"Another journal...", u"Другой журнал..."},
    {"Journal note", u"Примечание к отметке"},
    {"Note for this mark (Enter keeps it, Escape keeps the mark without a note):",
     u"Примечание к отметке (Enter сохраняет его, Escape сохраняет отметку без примечания):"},
    {"Inspection journal - %1", u"Журнал контроля - %1"},
    {"This journal is read-only: %1. It is shown as it is; nothing in it can be changed.",
     u"Журнал контроля только для чтения: %1. Он показан как есть, изменить в нём ничего нельзя."},
    {"Inspection", u"Контроль"},
    {"Object or part:", u"Объект или деталь:"},
    {"Serial or drawing number:", u"Заводской номер или номер чертежа:"},
    {"Material:", u"Материал:"},
    {"Method:", u"Метод:"},
    {"Procedure:", u"Методика:"},
    {"Acceptance criteria:", u"Нормы оценки:"},
    {"Operator:", u"Оператор:"},
    {"Qualification:", u"Квалификация:"},
    {"Place:", u"Место:"},
    {"Instrument model:", u"Модель прибора:"},
    {"Instrument serial:", u"Заводской номер прибора:"},
    {"Calibration date:", u"Дата калибровки:"},
    {"Remarks:", u"Примечания:"},
    {"Keep the header", u"Сохранить заголовок"},
    {"Entries", u"Записи"},
    {"Note:", u"Примечание:"},
    {"Where on the part:", u"Место на детали:"},
    {"Indication:", u"Индикация:"},
    {"Verdict:", u"Заключение:"},
    {"none", u"нет"},
    {"accept", u"годен"},
    {"reject", u"брак"},
    {"repair", u"ремонт"},
    {"re-test", u"повторный контроль"},
    {"replay", u"воспроизведение"},
    {"Unit: %1", u"Блок: %1"},
    {"replay of %1", u"воспроизведение %1"},
    {"changed after the journal was signed", u"изменено после подписания журнала"},
    {"Keep changes", u"Сохранить изменения"},
    {"Play clip", u"Воспроизвести фрагмент"},
    {"Remove", u"Удалить"},
    {"Undo remove", u"Отменить удаление"},
    {"Sign...", u"Подписать..."},
    {"The journal was not changed: %1", u"Журнал контроля не изменён: %1"},
    {"Signed by %1 (%2) on %3", u"Подписал %1 (%2) %3"},
    {"Not signed", u"Не подписан"},
    {"Operator", u"Оператор"},
    {"Reviewer", u"Проверяющий"},
    {"Sign the journal", u"Подписать журнал контроля"},
    {"Role:", u"Роль:"},
    {"Name:", u"Имя:"},
    {"Date:", u"Дата:"},
};

// Stops at the first character that differs, as most pairs of rows do at once: every
// pair is compared at build time, and a compiler bounds the steps it takes for that
// (clang's limit is met by measuring both texts first).
constexpr bool SameText(const char* a, const char* b) {
  // Walks both texts together while they agree and `a` has not ended. For "Save" against "Save
  // log..." it stops after four steps, with `a` at its end and `b` at the space.
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  // Equal only if both stopped at the same character. In the "Save" example this compares '\0'
  // with ' ', which gives false. Two texts that are the same both end on '\0', which gives true.
  return *a == *b;
}

// A second row for the same English would never be found: the build refuses one.
constexpr bool EveryEnglishOnce() {
  // Compares each pair of rows once: `j` starts after `i`, so a table of n rows takes n(n-1)/2
  // comparisons, and none of them runs at run time.
  for (std::size_t i = 0; i < std::size(kInterfaceTexts); ++i)
    for (std::size_t j = i + 1; j < std::size(kInterfaceTexts); ++j)
      if (SameText(kInterfaceTexts[i].english, kInterfaceTexts[j].english)) return false;
  // Reached only when no two English texts are equal.
  return true;
}
// Evaluated during compilation: a duplicate row stops the build and never reaches run time.
static_assert(EveryEnglishOnce(), "an English text has two rows in kInterfaceTexts");

const char16_t* RussianOf(std::string_view english) {
  // string_view compared with a const char* compares contents, not pointers. The caller's text can
  // therefore come from anywhere, not only from the same literal as the table.
  for (const TextPair& pair : kInterfaceTexts)
    if (english == pair.english) return pair.russian;
  // Unknown English, for example "Copy " with a trailing space, gives nullptr. Callers then keep
  // the English as it is.
  return nullptr;
}

// Installed while the language is Russian. It answers from the same table as
// InterfaceText; what it is there for is that Qt sends QEvent::LanguageChange to every
// window when it comes and goes.
class InterfaceTextsTranslator : public QTranslator {
 public:
  // Qt calls this for every tr() or QCoreApplication::translate lookup while the translator is
  // installed. An empty QString means no translation, and Qt then asks the next translator or uses
  // the source text.
  QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                    int /*n*/) const override {
    // Qt's own dialogs and buttons keep their texts: their contexts are Qt's class names.
    if (!context || !sourceText || context[0] == 'Q') return {};
    // The context plays no part in the lookup. The same English gets the same Russian in every
    // class that is not skipped above.
    const char16_t* russian = RussianOf(sourceText);
    // Texts missing from the table return an empty QString. They stay English, or are answered by
    // Qt's own translations installed beside this one.
    return russian ? QString::fromUtf16(russian) : QString();
  }
  // This translator loads no file, and an unloaded QTranslator reports itself empty. Claiming it
  // is not empty keeps Qt treating it as holding translations.
  bool isEmpty() const override { return false; }
};

// One instance for the whole run. SwitchInterfaceLanguage must remove the same object it
// installed, so both calls reach it through here.
InterfaceTextsTranslator& Translator() {
  // Built on first use and alive until the program ends, so the application's translator list
  // never points at an object that is gone.
  static InterfaceTextsTranslator translator;
  return translator;
}

// Qt's own texts (the file dialog, Yes, No, OK, Cancel) in Russian, from Qt's translations
// (Debian's qt6-translations-l10n). Without them Qt's dialogs stay English.
QTranslator& QtsOwnTranslator() {
  // Like Translator(), a single object that install and remove both refer to.
  static QTranslator translator;
  static const bool loaded [[maybe_unused]] =
      translator.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  return translator;
}

// The language shared by InterfaceText, CurrentInterfaceLanguage and SwitchInterfaceLanguage. It
// starts as English, which matches the state with no translator installed.
InterfaceLanguage gInterfaceLanguage = InterfaceLanguage::English;

// Watches a widget for its language change on behalf of an object that is no widget.
class LanguageChangeFollower : public QObject {
 public:
  // Passing `owner` as the Qt parent makes the follower a child of the owner, deleted with it.
  LanguageChangeFollower(QObject& owner, std::function<void()> retranslate)
      : QObject(&owner), retranslate_(std::move(retranslate)) {}

  // The watched object is ignored: the follower is installed on exactly one widget.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    // Runs the owner's retranslation for each LanguageChange the widget receives, so it runs once
    // per language switch.
    if (event->type() == QEvent::LanguageChange) retranslate_();
    // Returning false lets the widget handle LanguageChange as well. Without this, the widget's
    // own changeEvent would never see it.
    return false;
  }

 private:
  // Called on the GUI thread from within the widget's event delivery.
  std::function<void()> retranslate_;
};

}  // namespace

// Reports the setting only. It says nothing about whether Qt's own translations were found.
InterfaceLanguage CurrentInterfaceLanguage() { return gInterfaceLanguage; }

// Changes the language for InterfaceText at once. Windows built before the switch change only if
// they react to LanguageChange.
void SwitchInterfaceLanguage(InterfaceLanguage language) {
  // Asking for the current language does nothing. The translators are not installed a second time,
  // and no LanguageChange is sent when nothing changes.
  if (language == gInterfaceLanguage) return;
  // Set before the translators change, so a window that calls InterfaceText while handling
  // LanguageChange already gets the new language.
  gInterfaceLanguage = language;
  // Qt searches the translator installed last first. Translator() therefore answers before Qt's
  // own translations, and passes Qt's contexts on to them by answering nothing for them.
  if (language == InterfaceLanguage::Russian) {
    // Qt's translations are added only if their file was found and loaded. If not, Qt's dialogs
    // stay English while the program's own texts switch.
    if (!QtsOwnTranslator().isEmpty()) QCoreApplication::installTranslator(&QtsOwnTranslator());
    // Installing sends LanguageChange, which makes the windows retranslate.
    QCoreApplication::installTranslator(&Translator());
  } else {
    // Removing sends LanguageChange too. Every text that InterfaceText gives from now on is the
    // English as written.
    QCoreApplication::removeTranslator(&Translator());
    // If Qt's translations were never installed because their file was missing, the removal finds
    // nothing and leaves the list as it was.
    QCoreApplication::removeTranslator(&QtsOwnTranslator());
  }
}

// Looks the text up on each call, so a text read after a switch follows the new language. Texts
// already shown change only when their window retranslates.
QString InterfaceText(const char* english) {
  // In Russian, a text missing from the table falls through to its English, not to an empty
  // string.
  if (gInterfaceLanguage == InterfaceLanguage::Russian)
    if (const char16_t* russian = RussianOf(english)) return QString::fromUtf16(russian);
  // English comes back exactly as passed in, whether or not it has a row.
  return QString::fromUtf8(english);
}

// Use this where the object holding the texts is not itself a widget and gets no LanguageChange of
// its own: `widget` supplies the event, and `owner` decides how long the follower lives.
void RetranslateOnLanguageChange(QWidget& widget, QObject& owner, std::function<void()> retranslate) {
  // The follower is the owner's child: it goes with the owner, and Qt drops a filter
  // that has gone.
  widget.installEventFilter(new LanguageChangeFollower(owner, std::move(retranslate)));
}

}  // namespace qx::app
