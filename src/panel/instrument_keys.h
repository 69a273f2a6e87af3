#pragma once
// Where each of the instrument's keys sits on the front panel and what it shows, by the
// key's name in the one list of the keys (link/instrument_keys.h, which holds its bit and
// PC keys). The panel builds its key buttons, their pictures, shortcuts and tool tips from
// this table, and a click emits the key's bit; what a key bit sends is a wire fact
// (wire::KeyPressCommand).
//
// The rows run in the order of the list of the keys, which is the order the panel makes
// the buttons: the left column top to bottom, the right column top to bottom, then the
// bottom row left to right.

#include <QKeySequence>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "link/instrument_keys.h"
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

struct PanelKey {
  const char* name;       // the key's name in kInstrumentKeys
  const char* control;    // the control's name, also its object name
  KeyGroup group;
  GridPlace place;        // cell in its group's grid
  KeyFace face;
  KeyPicture picture;     // for KeyFace::Picture
  const char* caption;    // for the caption faces
  const char* title;      // what the keyboard map calls it (English; Russian in kInterfaceTexts)

  // The key of the one list this row places.
  constexpr const InstrumentKey& key() const { return *InstrumentKeyNamed(name); }
};

// The labels of the left column do not follow the names of the buttons under them (see
// wire::kKeyProgramms and its neighbours): "Calibration" is Programms_BitBtn.
inline constexpr PanelKey kPanelKeys[] = {
    {"Calibration", "Programms_BitBtn", KeyGroup::ModeKeys, {2, 1}, KeyFace::Picture, KeyPicture::Spanner, "",
     "Calibration key (spanner)"},
    {"Test", "Calibration_BitBtn", KeyGroup::ModeKeys, {5, 1}, KeyFace::Picture,
     KeyPicture::ProbeOverWaves, "", "Test key (probe over waves)"},
    {"Memory", "Test_BitBtn", KeyGroup::ModeKeys, {8, 1}, KeyFace::Picture, KeyPicture::FloppyDisk, "",
     "Memory key (floppy disk)"},
    {"Help", "Memory_BitBtn", KeyGroup::ModeKeys, {11, 1}, KeyFace::HelpCaption, KeyPicture::Spanner, "?",
     "Help key (?)"},
    {"Escape", "Escape_BitBtn", KeyGroup::NavigationKeys, {2, 1, 1, 4}, KeyFace::Picture,
     KeyPicture::BentArrow, "", "Escape"},
    {"Up", "Up_BitBtn", KeyGroup::NavigationKeys, {4, 2, 1, 3}, KeyFace::Picture, KeyPicture::ArrowUp, "", "Up arrow"},
    {"Left", "Left_BitBtn", KeyGroup::NavigationKeys, {6, 1, 1, 2}, KeyFace::Picture, KeyPicture::ArrowLeft, "", "Left arrow"},
    {"Right", "Right_BitBtn", KeyGroup::NavigationKeys, {6, 4, 1, 2}, KeyFace::Picture,
     KeyPicture::ArrowRight, "", "Right arrow"},
    {"Down", "Down_BitBtn", KeyGroup::NavigationKeys, {8, 2, 1, 3}, KeyFace::Picture, KeyPicture::ArrowDown, "", "Down arrow"},
    {"Enter", "Enter_BitBtn", KeyGroup::NavigationKeys, {10, 2, 1, 4}, KeyFace::Picture,
     KeyPicture::ReturnArrow, "", "Enter"},
    {"Left screen", "LeftScr_BitBtn", KeyGroup::BottomRow, {1, 1}, KeyFace::Picture, KeyPicture::TriangleLeft,
     "", "Previous screen (left triangle)"},
    {"F1", "F1_BitBtn", KeyGroup::BottomRow, {1, 3}, KeyFace::FunctionCaption, KeyPicture::Spanner, "F1", "F1"},
    {"F2", "F2_BitBtn", KeyGroup::BottomRow, {1, 5}, KeyFace::FunctionCaption, KeyPicture::Spanner, "F2", "F2"},
    {"F3", "F3_BitBtn", KeyGroup::BottomRow, {1, 7}, KeyFace::FunctionCaption, KeyPicture::Spanner, "F3", "F3"},
    {"F4", "F4_BitBtn", KeyGroup::BottomRow, {1, 9}, KeyFace::FunctionCaption, KeyPicture::Spanner, "F4", "F4"},
    {"Right screen", "RightSCR_BitBtn", KeyGroup::BottomRow, {1, 11}, KeyFace::Picture,
     KeyPicture::TriangleRight, "", "Next screen (right triangle)"},
};

namespace detail {
// Every row places a key of the list, in the list's order: so every key has its place.
constexpr bool PlacesEveryKeyInOrder() {
  if (std::size(kPanelKeys) != std::size(kInstrumentKeys)) return false;
  for (std::size_t i = 0; i < std::size(kPanelKeys); ++i)
    if (std::string_view(kPanelKeys[i].name) != kInstrumentKeys[i].name) return false;
  return true;
}
}  // namespace detail
static_assert(detail::PlacesEveryKeyInOrder(), "the panel places each key of the list, in its order");

// The PC keys of a row's key, as key sequences.
QList<QKeySequence> PcKeysOf(const PanelKey& row);

}  // namespace qx::app
