// What the desk keeps between runs: written and read back whole; a file that cannot be
// read or a value that makes no sense gives that setting's default and one line saying so.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/desk_settings.h"

namespace qx::app {
namespace {

class DeskSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path() const { return dir_.filePath("qx4470/settings.ini"); }
  void WriteText(const QByteArray& text) {
    QDir().mkpath(dir_.filePath("qx4470"));
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QTemporaryDir dir_;
};

TEST_F(DeskSettingsTest, WrittenAndReadBackWhole) {
  DeskSettings kept;
  kept.russian = true;
  kept.scale = 2;
  kept.mainWindowAt = QPoint(120, 80);
  kept.linkWindowAt = QPoint(-5, 900);
  kept.snapshotFolder = dir_.path();
  kept.saveFolder = QDir::tempPath();
  kept.exportFolder = dir_.path();
  kept.shareAddress = QStringLiteral("::1");
  kept.sharePort = 9443;
  kept.shareControl = true;
  ASSERT_TRUE(WriteDeskSettings(Path(), kept));  // the folder is made too
  const SettingsReading read = ReadDeskSettings(Path());
  EXPECT_EQ(read.problem, QString());
  const DeskSettings& got = read.settings;
  EXPECT_TRUE(got.russian);
  EXPECT_EQ(got.scale, 2);
  EXPECT_EQ(got.mainWindowAt, std::optional<QPoint>(QPoint(120, 80)));
  EXPECT_EQ(got.linkWindowAt, std::optional<QPoint>(QPoint(-5, 900)));
  EXPECT_EQ(got.snapshotFolder, dir_.path());
  EXPECT_EQ(got.saveFolder, QDir::tempPath());
  EXPECT_EQ(got.exportFolder, dir_.path());
  EXPECT_EQ(got.shareAddress, QStringLiteral("::1"));
  EXPECT_EQ(got.sharePort, 9443);
  EXPECT_TRUE(got.shareControl);
}

TEST_F(DeskSettingsTest, NoFileIsTheDefaultsWithoutAWord) {
  const SettingsReading read = ReadDeskSettings(Path());
  EXPECT_EQ(read.problem, QString());
  EXPECT_FALSE(read.settings.russian);
  EXPECT_EQ(read.settings.scale, 1);
  EXPECT_FALSE(read.settings.mainWindowAt);
  EXPECT_EQ(read.settings.snapshotFolder, QString());
  EXPECT_EQ(read.settings.shareAddress, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(read.settings.sharePort, 8443);
}

// Each nonsense value falls back to its default, the sound ones around it stay, and one
// line names what made no sense.
TEST_F(DeskSettingsTest, NonsenseGivesTheDefaultsAndOneLine) {
  struct Case {
    const char* name;
    QByteArray text;
    const char* unsound;  // named in the line; nullptr: no line
  };
  const Case cases[] = {
      {"a scale of 7", "[view]\nscale=7\n[interface]\nlanguage=ru\n", "view/scale"},
      {"a language of its own", "[interface]\nlanguage=klingon\n[view]\nscale=2\n", "interface/language"},
      {"a port of 0", "[share]\nport=0\n", "share/port"},
      {"no address", "[share]\naddress=not an address\n", "share/address"},
      {"a folder that is gone", "[folders]\nsnapshots=/nonexistent/qx4470\n", "folders/snapshots"},
      {"a relative folder", "[folders]\nsave=pictures\n", "folders/save"},
      {"a place that is no point", "[windows]\nmain=12\n", "windows/main"},
      {"binary garbage", QByteArray("\x00\xff\xfe[]=\n\x01\x02", 9), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(c.text);
    const SettingsReading read = ReadDeskSettings(Path());
    EXPECT_FALSE(read.problem.contains(u'\n')) << "one line";
    if (c.unsound) {
      EXPECT_TRUE(read.problem.contains(QString::fromLatin1(c.unsound))) << read.problem.toStdString();
      EXPECT_TRUE(read.problem.contains(Path())) << read.problem.toStdString();
    }
    const DeskSettings defaults;
    EXPECT_EQ(read.settings.sharePort, defaults.sharePort);
    EXPECT_EQ(read.settings.shareAddress, defaults.shareAddress);
    EXPECT_EQ(read.settings.snapshotFolder, QString());
    EXPECT_EQ(read.settings.saveFolder, QString());
    EXPECT_FALSE(read.settings.mainWindowAt);
  }
  // The sound value beside a nonsense one is kept.
  WriteText("[view]\nscale=7\n[interface]\nlanguage=ru\n");
  EXPECT_TRUE(ReadDeskSettings(Path()).settings.russian);
  EXPECT_EQ(ReadDeskSettings(Path()).settings.scale, 1);
}

TEST_F(DeskSettingsTest, AFileThatCannotBeReadGivesTheDefaultsAndOneLine) {
  // A folder under the file's name: no user can read it as a file, root included.
  ASSERT_TRUE(QDir().mkpath(Path()));
  const SettingsReading read = ReadDeskSettings(Path());
  EXPECT_TRUE(read.problem.contains(QStringLiteral("cannot read"))) << read.problem.toStdString();
  EXPECT_FALSE(read.problem.contains(u'\n'));
  EXPECT_EQ(read.settings.scale, 1);
  EXPECT_FALSE(WriteDeskSettings(Path(), DeskSettings{}));
}

}  // namespace
}  // namespace qx::app
