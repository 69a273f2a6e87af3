#pragma once
// The two interface languages of the main window and the sixteen texts that switch with
// them. Of the panel's own texts, everything else (the language items themselves, the
// F-key captions, the tool-bar hints, the status bar, the copy item, the save dialog's
// title, the link window) keeps its one text.
//
// Texts the program shows beyond those (menu entries, tool tips, messages, dialog titles
// added later) follow the language as well, in every window:
//   - write the English where the text is used, through tr() in a QObject class or
//     QCoreApplication::translate(context, text) elsewhere;
//   - set it again when the widget receives QEvent::LanguageChange (changeEvent), which
//     every widget gets when the language switches;
//   - add the English and the Russian as a row of kAddedTexts in interface_language.cpp.

#include <QString>
#include <array>

namespace qx::app {

enum class InterfaceLanguage { English, Russian };

// The targets in the order the switch sets them.
enum class TextTarget {
  WindowCaption,
  FileMenu,
  SaveMenu,
  ExitMenu,
  ViewMenu,
  InterfaceMenu,
  ScaleMenu_one_at_one,
  ScaleMenu_two_at_one,
  USB_Events_BitBtn,
  DrawCheckBox,
  Calibration_Label,
  Test_Label,
  Memory_Label,
  Help_Label,
  Escape_Label,
  Enter_Label,
};

inline constexpr std::array<TextTarget, 16> kSwitchedTexts = {
    TextTarget::WindowCaption,    TextTarget::FileMenu,
    TextTarget::SaveMenu,         TextTarget::ExitMenu,
    TextTarget::ViewMenu,         TextTarget::InterfaceMenu,
    TextTarget::ScaleMenu_one_at_one, TextTarget::ScaleMenu_two_at_one,
    TextTarget::USB_Events_BitBtn, TextTarget::DrawCheckBox,
    TextTarget::Calibration_Label, TextTarget::Test_Label,
    TextTarget::Memory_Label,     TextTarget::Help_Label,
    TextTarget::Escape_Label,     TextTarget::Enter_Label,
};

QString InterfaceText(TextTarget target, InterfaceLanguage language);

// Makes tr() and QCoreApplication::translate answer the added texts in `language`; every
// widget then receives QEvent::LanguageChange. Qt's own texts (contexts "Q...") are left
// as they are.
void SwitchAddedTexts(InterfaceLanguage language);
InterfaceLanguage AddedTextsLanguage();

// An added text used outside a QObject class (where tr() is not at hand), in the language
// the added texts are switched to.
QString AddedText(const char* english);

// An added text in `language`, for the code that keeps the window's language itself
// rather than asking the switched translator: the English, or its row's Russian.
QString AddedTextIn(InterfaceLanguage language, const char* english);

// The Russian of an added text, or a null string when the table has no row for it.
QString RussianOfAddedText(const QString& english);

}  // namespace qx::app
