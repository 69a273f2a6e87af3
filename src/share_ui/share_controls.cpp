#include "share_ui/share_controls.h"

#include <QAction>
#include <QLabel>
#include <QToolButton>

#include "panel/main_form.h"
#include "share_ui/share_dialog.h"
#include "ui/interface_language.h"
#include "ui/window_stacking.h"

namespace qx::app {

ShareControls::ShareControls(TMainForm& form, share::LiveShare& share)
    : QObject(&form), form_(form), share_(share) {
  createActions(form);
  createMark(form);
  connect(&share_, &share::LiveShare::SharingChanged, this, &ShareControls::showState);
  connect(&share_, &share::LiveShare::ViewerCountChanged, this, &ShareControls::showState);
  RetranslateOnLanguageChange(form, *this, [this] { retranslate(); });
  retranslate();
}

void ShareControls::createActions(TMainForm& form) {
  action_ = new QAction(this);
  action_->setObjectName(QStringLiteral("ShareMenu"));
  form.AddFileMenuSection({action_});
  connect(action_, &QAction::triggered, this, &ShareControls::ShareMenuClick);

  button_ = new QToolButton();
  button_->setObjectName(QStringLiteral("ShareSpeedButton"));
  button_->setAutoRaise(true);
  button_->setText(QStringLiteral("\u2197"));  // an arrow out of the desk
  connect(button_, &QToolButton::clicked, this, &ShareControls::ShareMenuClick);
  form.AddToolBarButton(button_);
}

void ShareControls::createMark(TMainForm& form) {
  mark_ = new QLabel();
  mark_->setObjectName(QStringLiteral("ShareMark"));
  mark_->setAutoFillBackground(true);
  mark_->setStyleSheet(QStringLiteral("color: #006000; font-weight: bold; padding: 0 3px;"));
  mark_->hide();
  form.AddStatusMark(mark_);
}

void ShareControls::retranslate() {
  action_->setText(InterfaceText("Share live view..."));
  button_->setToolTip(InterfaceText("Share the live view with web browsers"));
  showState();
}

QString ShareControls::MarkText() const {
  return QStringLiteral("\u2197 ") + InterfaceText("Shared: %1 watching").arg(share_.ViewerCount());
}

void ShareControls::showState() {
  const bool sharing = share_.IsSharing();
  if (sharing) {
    mark_->setText(MarkText());
    mark_->adjustSize();  // the window keeps the mark in its place at its new size
  }
  mark_->setVisible(sharing);
}

void ShareControls::ShareMenuClick() {
  // The dialog keeps its keys (Enter, Escape, the arrows in its fields): the instrument's
  // PC keys act only in the main window and the "USB events" window.
  if (!dialog_) {
    dialog_ = new ShareDialog(share_, &form_);
    if (proposed_) dialog_->Propose(*proposed_);
  }
  ShowInFront(dialog_, &form_);
}

void ShareControls::SetProposed(const share::ShareSettings& settings) {
  proposed_ = settings;
  if (dialog_) dialog_->Propose(settings);
}

}  // namespace qx::app
