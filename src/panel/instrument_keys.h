#pragma once
// The instrument's sixteen keys on the front panel, one row each: the control's name, the
// key bit it sends, where it sits, what it shows and the PC keys that press it. The panel
// builds its key buttons, their pictures, shortcuts and tool tips from this table, and a
// click emits the row's key bit; what a key bit sends is a wire fact
// (wire::KeyPressCommand). Adding a key is adding a row.
//
// The rows run in the order the panel makes the buttons: the left column top to bottom,
// the right column top to bottom, then the bottom row left to right.

#include <QKeySequence>
#include <array>
#include <cstdint>
#include <span>

#include "link/protocol.h"
#include "panel/key_pictures.h"

namespace qx::app {

// The three panels of keys around the picture.
enum class KeyGroup { ModeKeys, NavigationKeys, BottomRow };

// What a key shows: a picture, the bold orange "?" of the help key, or an F-key caption.
enum class KeyFace { Picture, HelpCaption, FunctionCaption };

struct GridPlace {
  int row = 0;
  int column = 0;
  int rowSpan = 1;
  int columnSpan = 1;
};

struct InstrumentKey {
  const char* control;    // the control's name, also its object name
  std::uint16_t keyBit;   // the bit it sends with the key command
  KeyGroup group;
  GridPlace place;        // cell in its group's grid
  KeyFace face;
  KeyPicture picture;     // for KeyFace::Picture
  const char* caption;    // for the caption faces
  std::array<int, 2> pcKeys;  // Qt::Key values that press it; 0 for none
  const char* title;      // what the keyboard map calls it (English; Russian in kInterfaceTexts)
};

// The labels of the left column do not follow the names of the buttons under them (see
// wire::kKeyProgramms and its neighbours): the bits belong to the controls.
inline constexpr InstrumentKey kInstrumentKeys[] = {
    {"Programms_BitBtn", wire::kKeyProgramms, KeyGroup::ModeKeys, {2, 1}, KeyFace::Picture, KeyPicture::Spanner, "", {},
     "Calibration key (spanner)"},
    {"Calibration_BitBtn", wire::kKeyCalibration, KeyGroup::ModeKeys, {5, 1}, KeyFace::Picture,
     KeyPicture::ProbeOverWaves, "", {}, "Test key (probe over waves)"},
    {"Test_BitBtn", wire::kKeyTest, KeyGroup::ModeKeys, {8, 1}, KeyFace::Picture, KeyPicture::FloppyDisk, "", {},
     "Memory key (floppy disk)"},
    {"Memory_BitBtn", wire::kKeyMemory, KeyGroup::ModeKeys, {11, 1}, KeyFace::HelpCaption, KeyPicture::Spanner, "?", {},
     "Help key (?)"},
    {"Escape_BitBtn", wire::kKeyEscape, KeyGroup::NavigationKeys, {2, 1, 1, 4}, KeyFace::Picture,
     KeyPicture::BentArrow, "", {Qt::Key_Escape, 0}, "Escape"},
    {"Up_BitBtn", wire::kKeyUp, KeyGroup::NavigationKeys, {4, 2, 1, 3}, KeyFace::Picture, KeyPicture::ArrowUp, "",
     {Qt::Key_Up, 0}, "Up arrow"},
    {"Left_BitBtn", wire::kKeyLeft, KeyGroup::NavigationKeys, {6, 1, 1, 2}, KeyFace::Picture, KeyPicture::ArrowLeft, "",
     {Qt::Key_Left, 0}, "Left arrow"},
    {"Right_BitBtn", wire::kKeyRight, KeyGroup::NavigationKeys, {6, 4, 1, 2}, KeyFace::Picture,
     KeyPicture::ArrowRight, "", {Qt::Key_Right, 0}, "Right arrow"},
    {"Down_BitBtn", wire::kKeyDown, KeyGroup::NavigationKeys, {8, 2, 1, 3}, KeyFace::Picture, KeyPicture::ArrowDown, "",
     {Qt::Key_Down, 0}, "Down arrow"},
    {"Enter_BitBtn", wire::kKeyEnter, KeyGroup::NavigationKeys, {10, 2, 1, 4}, KeyFace::Picture,
     KeyPicture::ReturnArrow, "", {Qt::Key_Return, Qt::Key_Enter}, "Enter"},
    {"LeftScr_BitBtn", wire::kKeyLeftScreen, KeyGroup::BottomRow, {1, 1}, KeyFace::Picture, KeyPicture::TriangleLeft,
     "", {Qt::Key_PageUp, 0}, "Previous screen (left triangle)"},
    {"F1_BitBtn", wire::kKeyF1, KeyGroup::BottomRow, {1, 3}, KeyFace::FunctionCaption, KeyPicture::Spanner, "F1",
     {Qt::Key_F1, 0}, "F1"},
    {"F2_BitBtn", wire::kKeyF2, KeyGroup::BottomRow, {1, 5}, KeyFace::FunctionCaption, KeyPicture::Spanner, "F2",
     {Qt::Key_F2, 0}, "F2"},
    {"F3_BitBtn", wire::kKeyF3, KeyGroup::BottomRow, {1, 7}, KeyFace::FunctionCaption, KeyPicture::Spanner, "F3",
     {Qt::Key_F3, 0}, "F3"},
    {"F4_BitBtn", wire::kKeyF4, KeyGroup::BottomRow, {1, 9}, KeyFace::FunctionCaption, KeyPicture::Spanner, "F4",
     {Qt::Key_F4, 0}, "F4"},
    {"RightSCR_BitBtn", wire::kKeyRightScreen, KeyGroup::BottomRow, {1, 11}, KeyFace::Picture,
     KeyPicture::TriangleRight, "", {Qt::Key_PageDown, 0}, "Next screen (right triangle)"},
};

// The PC keys of a row, as key sequences.
QList<QKeySequence> PcKeysOf(const InstrumentKey& key);

}  // namespace qx::app
