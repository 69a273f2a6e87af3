#pragma once
// A menu bar that gives the keyboard back as soon as its menu closes. Qt leaves a menu bar
// in its keyboard mode after Escape closes one of its menus (the menu's title stays
// highlighted and the bar keeps the focus), so the next keys walk the bar instead of
// reaching the window, and only a second Escape frees them. A window whose keys matter
// (the instrument's PC keys) cannot afford that lost Escape: the bar leaves its keyboard
// mode the moment no menu of it is open any more, however the menu was opened or closed.

class QMenuBar;

namespace qx::app {

// Watches `bar`'s menus, those added later included, for as long as the bar lives.
void ReleaseKeyboardWhenMenusClose(QMenuBar& bar);

}  // namespace qx::app
