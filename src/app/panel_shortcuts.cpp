/*
 * Lets keyboard keys press panel buttons: each key becomes a window-wide shortcut that clicks its
 * button, but not while a popup, a modal window or the menu bar holds the keyboard.
 */
#include "app/panel_shortcuts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenuBar>
#include <QShortcut>
#include <QStringList>

namespace qx::app {

bool KeyboardBelongsElsewhere() {
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return true;
  // Alt or F10 puts the menu bar in keyboard mode: the arrows then walk its menus.
  return qobject_cast<QMenuBar*>(QApplication::focusWidget()) != nullptr;
}

void BindPanelKeys(QWidget* window, QAbstractButton* button, const QList<QKeySequence>& keys) {
  QStringList names;
  for (const QKeySequence& key : keys) {
    auto* shortcut = new QShortcut(key, window);
    shortcut->setContext(Qt::WindowShortcut);
    // One click per press: holding a key down does not click again.
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
      if (!KeyboardBelongsElsewhere() && button->isEnabled()) button->click();
    });
    names << key.toString(QKeySequence::NativeText);
  }
  // The tooltip lists every bound key in the platform's own spelling, joined by "or".
  button->setToolTip(QStringLiteral("Keyboard: %1").arg(names.join(QStringLiteral(" or "))));
}

}  // namespace qx::app
