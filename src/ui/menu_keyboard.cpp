#include "ui/menu_keyboard.h"

#include <QActionEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

namespace qx::app {

namespace {

void LeaveKeyboardMode(QMenuBar* bar) {
  // Another menu may have opened meanwhile (Left and Right walk the bar's menus).
  if (QApplication::activePopupWidget() || QApplication::focusWidget() != bar) return;
  // Escape is the bar's own way out of its keyboard mode: it also gives the focus back to
  // the widget that had it before.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &escape);
  // A window without a focusable widget gets no focus back: the bar must not keep it.
  if (QApplication::focusWidget() == bar) bar->clearFocus();
}

void WatchMenu(QMenuBar* bar, QMenu* menu) {
  if (!menu || menu->property("qxReleasesKeyboard").toBool()) return;
  menu->setProperty("qxReleasesKeyboard", true);
  QPointer<QMenuBar> watched(bar);
  // After the menu's own handling of the key or click that closed it, which is what puts
  // the bar in its keyboard mode.
  QObject::connect(menu, &QMenu::aboutToHide, bar, [watched] {
    QTimer::singleShot(0, watched, [watched] {
      if (watched) LeaveKeyboardMode(watched);
    });
  });
}

class MenuWatcher : public QObject {
 public:
  explicit MenuWatcher(QMenuBar& bar) : QObject(&bar), bar_(bar) {
    for (QAction* action : bar.actions()) WatchMenu(&bar_, action->menu());
    bar.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &bar_ && event->type() == QEvent::ActionAdded)
      WatchMenu(&bar_, static_cast<QActionEvent*>(event)->action()->menu());
    return false;
  }

 private:
  QMenuBar& bar_;
};

}  // namespace

void ReleaseKeyboardWhenMenusClose(QMenuBar& bar) { new MenuWatcher(bar); }

}  // namespace qx::app
