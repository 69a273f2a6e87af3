#include "panel/panel_shortcuts.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QShortcut>
#include <QStringList>

#include "ui/interface_language.h"

namespace qx::app {

namespace {

// The names of a button's keys, kept on the button so its tip can be set again in the
// other language.
constexpr char kKeyNamesProperty[] = "qxPanelKeyNames";

void SetKeyTip(QAbstractButton* button) {
  const QStringList names = button->property(kKeyNamesProperty).toStringList();
  const QString separator = InterfaceText(" or ");
  button->setToolTip(InterfaceText("Keyboard: %1").arg(names.join(separator)));
}

}  // namespace

bool IsTypedInto(const QWidget* focus) {
  if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus)) return true;
  const auto* combo = qobject_cast<const QComboBox*>(focus);
  return combo && combo->isEditable();
}

bool KeyboardBelongsElsewhere() {
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return true;
  const QWidget* focus = QApplication::focusWidget();
  // Alt or F10 puts the menu bar in keyboard mode: the arrows then walk its menus.
  if (qobject_cast<const QMenuBar*>(focus)) return true;
  // Enter in a field the operator types into is the field's, never the instrument's.
  return IsTypedInto(focus);
}

void ForwardPanelKeys(QWidget* window, QAbstractButton* button, const QList<QKeySequence>& keys) {
  for (const QKeySequence& key : keys) {
    auto* shortcut = new QShortcut(key, window);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
      if (!KeyboardBelongsElsewhere() && button->isEnabled()) button->click();
    });
  }
}

void BindPanelKeys(QWidget* window, QAbstractButton* button, const QList<QKeySequence>& keys) {
  ForwardPanelKeys(window, button, keys);
  QStringList names;
  for (const QKeySequence& key : keys) names << key.toString(QKeySequence::NativeText);
  button->setProperty(kKeyNamesProperty, names);
  SetKeyTip(button);
}

void RetranslatePanelKeyTips(QWidget* window) {
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (button->property(kKeyNamesProperty).isValid()) SetKeyTip(button);
}

}  // namespace qx::app
