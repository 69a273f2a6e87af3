#pragma once
// The questions File, Save and the snapshot ask the user, behind std::function so that
// tests can answer them without a modal dialog. DialogPrompts() gives the real ones.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace qx::app {

struct SaveRequest {
  QString title;          // the dialog's title
  QString fileName;       // proposed name: the last one confirmed
  QString defaultSuffix;  // added when the user types a name without one
  QStringList filters;    // the dialog's name filters; empty: the picture formats
};

struct SavePrompts {
  // The file to write, or nothing when the user cancels.
  std::function<std::optional<QString>(QWidget* parent, const SaveRequest& request)> AskFileName;
  // The folder for snapshots, starting at `start` (home when empty), or nothing when the
  // user cancels.
  std::function<std::optional<QString>(QWidget* parent, const QString& start)> AskFolder;
  // The error box.
  std::function<void(QWidget* parent, const QString& caption, const QString& text)> ShowError;
};

// Modal dialogs: a save dialog that asks before overwriting an existing file and before
// creating a new one and insists on an existing folder; a folder chooser; a critical box.
SavePrompts DialogPrompts();

}  // namespace qx::app
