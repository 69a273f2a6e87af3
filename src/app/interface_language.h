#pragma once
// The two interface languages of the main window and the sixteen texts that switch with
// them. Everything else (the language items themselves, the F-key captions, the tool-bar
// hints, the status bar, the copy item, the save dialog's title) keeps its one text.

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

}  // namespace qx::app
