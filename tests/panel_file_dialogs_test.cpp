// The program's file and folder dialogs list a folder without reading the files in it:
// a file's type comes from its name, and special files (a pipe, /proc, devices) never
// stop the program.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <sys/stat.h>

#include "ui/file_dialogs.h"
#include "panel_test_support.h"

namespace {

// A folder with a file whose contents say PNG under a name that does not, and a pipe
// that would hold any reader until someone writes to it.
class ListedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    QFile disguised(folder.filePath("picture.dat"));
    ASSERT_TRUE(disguised.open(QIODevice::WriteOnly));
    disguised.write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    disguised.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("pipe.bmp")).constData(), 0600), 0);
  }
  QTemporaryDir folder;
};

TEST_F(ListedFolder, ProviderNamesTypesFromTheNameAlone) {
  const qx::app::ListingIconProvider provider;
  const QMimeDatabase mime;
  const QString byName = mime.mimeTypeForFile("picture.dat", QMimeDatabase::MatchExtension).comment();
  const QString byContent = mime.mimeTypeForName("image/png").comment();
  ASSERT_NE(byName, byContent);
  EXPECT_EQ(provider.type(QFileInfo(folder.filePath("picture.dat"))), byName);
  EXPECT_FALSE(provider.type(QFileInfo(folder.filePath("pipe.bmp"))).isEmpty());
}

TEST_F(ListedFolder, DialogListsTheFolderWhileTheProgramKeepsRunning) {
  const std::unique_ptr<QFileDialog> dialog(qx::app::NewFileDialog(nullptr, "Save"));
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseCustomDirectoryIcons));
  dialog->setDirectory(folder.path());
  int ticks = 0;
  QTimer clock;
  QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
  clock.start(10);
  dialog->show();

  auto* model = dialog->findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  const QString disguised = folder.filePath("picture.dat");
  const QString expected = QMimeDatabase().mimeTypeForFile("picture.dat", QMimeDatabase::MatchExtension).comment();
  // Generous bound: a dialog that reads the pipe never gets here.
  ASSERT_TRUE(qx::test::SpinUntil([&] {
    const QModelIndex pipe = model->index(folder.filePath("pipe.bmp"));
    const QModelIndex file = model->index(disguised);
    return pipe.isValid() && file.isValid() && model->type(file) == expected && ticks >= 5;
  })) << "type shown: " << model->type(model->index(disguised)).toStdString();
  dialog->close();
}

}  // namespace
