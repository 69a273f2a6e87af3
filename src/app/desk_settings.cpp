/*
 * Reads and writes the desk's settings as an INI file through QSettings. ReadDeskSettings starts
 * from DeskSettings' defaults and hands each key to Reader with a check and an apply step. A
 * missing key keeps its default. A key that is present but fails its check is only named, and
 * those names become the one problem line. WriteDeskSettings rewrites the whole file from a
 * DeskSettings, leaving out window positions and folders that are not known.
 */
#include "app/desk_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>

namespace qx::app {

namespace {

// Reads one value with its check; a value that is there but fails the check is noted.
class Reader {
 public:
  explicit Reader(QSettings& file) : file_(file) {}

  // The check decides whether the stored value is usable, and only then does apply copy it into
  // the settings; a key that fails keeps its default.
  template <typename Check, typename Apply>
  void Read(const char* key, Check sound, Apply apply) {
    const QString name = QString::fromLatin1(key);
    // An absent key is no fault: it is neither applied nor noted.
    if (!file_.contains(name)) return;
    const QVariant value = file_.value(name);
    if (sound(value))
      apply(value);
    else
      unsound_ << name;
  }

  const QStringList& Unsound() const { return unsound_; }

 private:
  QSettings& file_;
  QStringList unsound_;
};

bool IsOneOf(const QVariant& value, std::initializer_list<const char*> words) {
  const QString text = value.toString();
  for (const char* word : words)
    if (text == QLatin1String(word)) return true;
  return false;
}

// Goes through text, so a number kept as text in the file passes; for example "2" passes, while
// "2.5" or "two" fail toInt.
bool IsWholeIn(const QVariant& value, int low, int high) {
  bool ok = false;
  const int number = value.toString().toInt(&ok);
  return ok && number >= low && number <= high;
}

bool IsPoint(const QVariant& value) {
  // Only a value that reads back as a QPoint passes; any other type counts as unsound.
  return value.userType() == QMetaType::QPoint;
}

bool IsFolder(const QVariant& value) {
  const QString path = value.toString();
  // A relative path, or a folder since removed, is unsound, so that setting falls back to its
  // empty default.
  return !path.isEmpty() && QFileInfo(path).isAbsolute() && QFileInfo(path).isDir();
}

bool IsAddress(const QVariant& value) {
  QHostAddress address;
  return address.setAddress(value.toString());
}

}  // namespace

QString DeskSettingsPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("settings.ini"));
}

SettingsReading ReadDeskSettings(const QString& path) {
  SettingsReading reading;
  const QFileInfo info(path);
  // No file at all, as on a first run, gives the defaults with no problem line.
  if (!info.exists()) return reading;
  const QString shown = QDir::toNativeSeparators(path);
  if (!info.isFile() || !info.isReadable()) {
    reading.problem = QStringLiteral("Settings: cannot read %1: the defaults are used").arg(shown);
    return reading;
  }
  QSettings file(path, QSettings::IniFormat);
  // A file QSettings cannot parse gives up every setting, not just some.
  if (file.status() != QSettings::NoError) {
    reading.problem = QStringLiteral("Settings: %1 is no settings file: the defaults are used").arg(shown);
    return reading;
  }
  DeskSettings& s = reading.settings;
  Reader read(file);
  read.Read("interface/language", [](const QVariant& v) { return IsOneOf(v, {"en", "ru"}); },
            [&s](const QVariant& v) { s.russian = v.toString() == QLatin1String("ru"); });
  read.Read("view/scale", [](const QVariant& v) { return IsWholeIn(v, 1, 2); },
            [&s](const QVariant& v) { s.scale = v.toString().toInt(); });
  read.Read("windows/main", IsPoint, [&s](const QVariant& v) { s.mainWindowAt = v.toPoint(); });
  read.Read("windows/usbEvents", IsPoint, [&s](const QVariant& v) { s.linkWindowAt = v.toPoint(); });
  read.Read("folders/snapshots", IsFolder, [&s](const QVariant& v) { s.snapshotFolder = v.toString(); });
  read.Read("folders/save", IsFolder, [&s](const QVariant& v) { s.saveFolder = v.toString(); });
  read.Read("folders/export", IsFolder, [&s](const QVariant& v) { s.exportFolder = v.toString(); });
  read.Read("share/address", IsAddress, [&s](const QVariant& v) { s.shareAddress = v.toString(); });
  read.Read("share/port", [](const QVariant& v) { return IsWholeIn(v, 1, 65535); },
            [&s](const QVariant& v) { s.sharePort = v.toString().toInt(); });
  read.Read("share/control", [](const QVariant& v) { return IsOneOf(v, {"true", "false"}); },
            [&s](const QVariant& v) { s.shareControl = v.toString() == QLatin1String("true"); });
  // With two bad keys, say view/scale of 7 and share/port of 0, the line names "view/scale,
  // share/port" and ends "for them".
  if (!read.Unsound().isEmpty())
    reading.problem = QStringLiteral("Settings: %1: %2 made no sense: the defaults are used for %3")
                          .arg(shown, read.Unsound().join(QStringLiteral(", ")),
                               read.Unsound().size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
  return reading;
}

bool WriteDeskSettings(const QString& path, const DeskSettings& s) {
  // The folder may not exist yet on a first run; if making it fails, that shows only in the status
  // checked at the end.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSettings file(path, QSettings::IniFormat);
  // What is not known is not written: the next start keeps its default.
  file.clear();
  file.setValue("interface/language", s.russian ? "ru" : "en");
  file.setValue("view/scale", s.scale);
  if (s.mainWindowAt) file.setValue("windows/main", *s.mainWindowAt);
  if (s.linkWindowAt) file.setValue("windows/usbEvents", *s.linkWindowAt);
  if (!s.snapshotFolder.isEmpty()) file.setValue("folders/snapshots", s.snapshotFolder);
  if (!s.saveFolder.isEmpty()) file.setValue("folders/save", s.saveFolder);
  if (!s.exportFolder.isEmpty()) file.setValue("folders/export", s.exportFolder);
  file.setValue("share/address", s.shareAddress);
  file.setValue("share/port", s.sharePort);
  file.setValue("share/control", s.shareControl);
  // sync writes the file now, so the status below reports whether the write succeeded.
  file.sync();
  return file.status() == QSettings::NoError;
}

}  // namespace qx::app
