#pragma once
// The instrument's sixteen keys, one row each: the key's name (the label above it on the
// front panel; the log and the live view's page say it), its bit on the wire (what a
// press sends, wire::KeyPressCommand; also its id for a control link) and the PC keys that
// press it. This is the one list of the keys: the panel adds each key's place and picture
// by name (panel/instrument_keys.h), the live view sends the list to its page in the hello.
// Adding a key is adding a row here and its place in the panel.
//
// The rows run in the order the panel makes the buttons and the page lays them out: the
// left column top to bottom, the right column top to bottom, then the bottom row left to
// right.

#include <QtCore/qnamespace.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "link/protocol.h"

namespace qx {

struct InstrumentKey {
  const char* name;
  std::uint16_t bit;
  std::array<int, 2> pcKeys;  // Qt::Key values; 0 for none
};

// The labels of the left column do not follow the names of the controls under them (see
// wire::kKeyProgramms and its neighbours): the bits belong to the controls.
inline constexpr InstrumentKey kInstrumentKeys[] = {
    {"Calibration", wire::kKeyProgramms, {}},
    {"Test", wire::kKeyCalibration, {}},
    {"Memory", wire::kKeyTest, {}},
    {"Help", wire::kKeyMemory, {}},
    {"Escape", wire::kKeyEscape, {Qt::Key_Escape, 0}},
    {"Up", wire::kKeyUp, {Qt::Key_Up, 0}},
    {"Left", wire::kKeyLeft, {Qt::Key_Left, 0}},
    {"Right", wire::kKeyRight, {Qt::Key_Right, 0}},
    {"Down", wire::kKeyDown, {Qt::Key_Down, 0}},
    {"Enter", wire::kKeyEnter, {Qt::Key_Return, Qt::Key_Enter}},
    {"Left screen", wire::kKeyLeftScreen, {Qt::Key_PageUp, 0}},
    {"F1", wire::kKeyF1, {Qt::Key_F1, 0}},
    {"F2", wire::kKeyF2, {Qt::Key_F2, 0}},
    {"F3", wire::kKeyF3, {Qt::Key_F3, 0}},
    {"F4", wire::kKeyF4, {Qt::Key_F4, 0}},
    {"Right screen", wire::kKeyRightScreen, {Qt::Key_PageDown, 0}},
};

// The key with this bit, or null: a bit of none of the sixteen, or several bits at once.
constexpr const InstrumentKey* FindInstrumentKey(long long bit) {
  for (const InstrumentKey& key : kInstrumentKeys)
    if (key.bit == bit) return &key;
  return nullptr;
}

// The key of this name, or null.
constexpr const InstrumentKey* InstrumentKeyNamed(std::string_view name) {
  for (const InstrumentKey& key : kInstrumentKeys)
    if (name == key.name) return &key;
  return nullptr;
}

namespace detail {
constexpr bool EachKeyItsOwnBit() {
  std::uint32_t seen = 0;
  for (const InstrumentKey& key : kInstrumentKeys) {
    if (key.bit == 0 || (key.bit & (key.bit - 1)) != 0 || (seen & key.bit) != 0) return false;
    seen |= key.bit;
  }
  return true;
}
}  // namespace detail
static_assert(detail::EachKeyItsOwnBit(), "every key sends one bit of its own");

}  // namespace qx
