#pragma once
// The main window's side of the remote live view: File, "Share live view..." and the
// same on the tool bar open the sharing dialog; while the screen is shared a mark in the
// status bar says so and how many are watching.

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "share/live_share.h"
#include "share_ui/share_dialog.h"

class QAction;
class QLabel;
class QToolButton;
class TMainForm;

namespace qx::app {

class ShareControls : public QObject {
  Q_OBJECT

 public:
  // Adds the entry to `form`'s File menu and tool bar and the mark to its status bar.
  // `share` must outlive this object.
  ShareControls(TMainForm& form, share::LiveShare& share);

  QString MarkText() const;
  // The dialog, once it has been opened.
  ShareDialog* Dialog() const { return dialog_; }
  // What the dialog proposes when it opens (the way the view was last shared).
  void SetProposed(const share::ShareSettings& settings);

 public slots:
  void ShareMenuClick();

 private:
  void createActions(TMainForm& form);
  void createMark(TMainForm& form);
  void retranslate();
  void showState();

  TMainForm& form_;
  share::LiveShare& share_;
  QAction* action_ = nullptr;
  QToolButton* button_ = nullptr;
  QLabel* mark_ = nullptr;
  QPointer<ShareDialog> dialog_;
  std::optional<share::ShareSettings> proposed_;
};

}  // namespace qx::app
