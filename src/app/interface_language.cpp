/*
 * Maps each switchable text target to its English and Russian wording. PairOf looks both texts up
 * by target, and InterfaceText picks the one for the language and turns the UTF-16 literal into a
 * QString.
 */
#include "app/interface_language.h"

namespace qx::app {

namespace {

// Both pointers point at string literals, so a pair can be copied and kept for the whole run of
// the program.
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
  // Reached only for a value outside the listed enumerators; both texts are then empty.
  return {u"", u""};
}

}  // namespace

QString InterfaceText(TextTarget target, InterfaceLanguage language) {
  const TextPair pair = PairOf(target);
  // Any language other than English gets the Russian text; with two languages that is exactly
  // Russian.
  return QString::fromUtf16(language == InterfaceLanguage::English ? pair.english : pair.russian);
}

}  // namespace qx::app
