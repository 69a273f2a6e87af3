#pragma once
// What the desk keeps between runs, in one settings file in the user's configuration
// folder ($XDG_CONFIG_HOME/qx4470/qx4470/settings.ini, beside the sharing certificate):
// the interface language and the scale, where the two windows were, the snapshot folder
// (recordings go there too), the folders of the last Save and video export, and how the live view was last
// shared (address, port, key presses).
//
// A file that cannot be read, or a value that makes no sense (a scale of 7, a port of
// 0, a folder that is gone), gives that setting's default; the reading says so in one
// line. The command line's --language and --scale decide for one start only.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>

namespace qx::app {

struct DeskSettings {
  bool russian = false;
  int scale = 1;  // 1 or 2
  std::optional<QPoint> mainWindowAt;  // the main window's frame, top left
  std::optional<QPoint> linkWindowAt;  // the "USB events" window's
  QString snapshotFolder;  // empty: asked at the first snapshot
  QString saveFolder;      // empty: where the save dialog starts by itself
  QString exportFolder;    // empty: the video goes beside its capture
  QString shareAddress = QStringLiteral("127.0.0.1");
  int sharePort = 8443;
  bool shareControl = false;
};

struct SettingsReading {
  DeskSettings settings;
  // Empty when all was well; else the one line that says what was not and that defaults
  // stand in for it.
  QString problem;
};

// The settings file of this user.
QString DeskSettingsPath();

SettingsReading ReadDeskSettings(const QString& path);
// False when the file cannot be written (the settings are then lost, nothing else).
bool WriteDeskSettings(const QString& path, const DeskSettings& settings);

}  // namespace qx::app
