#pragma once
// The interface language: English or Russian, chosen in the main window's Interface menu
// ("Inglish" / "Russain") and the same in every window; and the one table of the texts
// that follow it.
//
// A text that follows the language, in any window:
//   - is written in English where it is used and looked up with InterfaceText("..."),
//     which answers in the current language;
//   - is set again on QEvent::LanguageChange, which Qt sends every window when the
//     language switches (and each widget passes on to its children): a widget in its
//     changeEvent, an object that is no widget through RetranslateOnLanguageChange with
//     the widget it belongs to. A dialog made later looks its texts up when it is made;
//   - has its English and its Russian as one row of kInterfaceTexts in
//     interface_language.cpp.
// Of the main window's own texts sixteen follow the language (its caption, menus, the
// "USB Events" button, "Dinamic View" and the six key captions); the language items
// themselves, the F-key captions, the tool-bar hints, the status bar, the copy item, the
// save dialog's title and the link window keep their one text. Qt's own texts (its
// dialogs and standard buttons) follow the language through Qt's own translations.
// The journal's report keeps its own words (report/report_language.h): the report tool
// writes them without widgets.

#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace qx::app {

enum class InterfaceLanguage { English, Russian };

// The language of the program's texts now; English until switched.
InterfaceLanguage CurrentInterfaceLanguage();

// Switches every text to `language`: InterfaceText answers in it at once, and Qt sends
// QEvent::LanguageChange to every window from the event loop. Switching to the current
// language changes nothing and sends nothing.
void SwitchInterfaceLanguage(InterfaceLanguage language);

// A text in the current language: the English as given, or its row's Russian. A text
// without a row stays English.
QString InterfaceText(const char* english);

// For an object that is no widget: calls `retranslate` each time `widget` receives
// QEvent::LanguageChange, while `owner` lives. It does not call it now.
void RetranslateOnLanguageChange(QWidget& widget, QObject& owner, std::function<void()> retranslate);

}  // namespace qx::app
