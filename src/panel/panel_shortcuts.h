#pragma once
// The PC keyboard as the instrument's keys: each shortcut clicks its button, so it runs
// the button's own handler (disabled while sending, logged like a click). Shortcuts act
// only while the main window itself has the keyboard: not while a menu is open, the menu
// bar is being driven from the keyboard, or a dialog is up.

#include <QKeySequence>
#include <QList>

class QAbstractButton;
class QWidget;

namespace qx::app {

// True while a popup menu, a modal dialog, the menu bar or a field the operator types into
// (a line, a number) holds the keyboard.
bool KeyboardBelongsElsewhere();

// Binds `keys` in `window` to clicks of `button` and names the keys in its tooltip.
void BindPanelKeys(QWidget* window, QAbstractButton* button, const QList<QKeySequence>& keys);

// Binds `keys` in `window`, another window than the button's, to clicks of `button`; the
// button's tip stays as BindPanelKeys set it.
void ForwardPanelKeys(QWidget* window, QAbstractButton* button, const QList<QKeySequence>& keys);

// Sets the key tips of `window`'s bound buttons again, in the language now active.
void RetranslatePanelKeyTips(QWidget* window);

}  // namespace qx::app
