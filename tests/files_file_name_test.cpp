// File names as bytes: the one decoding to text gives every name back exactly, keeps
// distinct names distinct, and shows a name's stray bytes readably.

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "files/file_name.h"

namespace {

using qx::files::NameBytes;
using qx::files::NameFromBytes;
using qx::files::ShownName;

struct NameCase {
  const char* what;
  QByteArray bytes;
  const char* shown;  // as a message shows it
};

const NameCase kNames[] = {
    {"a lone byte that is no text", QByteArray("\xff"), "\\xFF"},
    {"a stray byte inside a name", QByteArray("a\xff" "b.qxcap"), "a\\xFFb.qxcap"},
    {"Cyrillic, valid UTF-8", QByteArray("\xd0\xb7\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c.qxcap"),
     "\xd0\xb7\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c.qxcap"},
    {"the escape's own form, as text", QByteArray("\\xff"), "\\xff"},
    {"a surrogate written as UTF-8 (not valid)", QByteArray("\xed\xb3\xbf"), "\\xED\\xB3\\xBF"},
    {"an overlong slash", QByteArray("\xc0\xaf"), "\\xC0\\xAF"},
    {"a sequence cut short at the end", QByteArray("x\xe2\x82"), "x\\xE2\\x82"},
    {"four-byte UTF-8", QByteArray("\xf0\x9f\x93\xb7"), "\xf0\x9f\x93\xb7"},
    {"beyond U+10FFFF", QByteArray("\xf4\x90\x80\x80"), "\\xF4\\x90\\x80\\x80"},
    {"a control character", QByteArray("a\x1b[31m"), "a\\x1B[31m"},
    {"U+FFFD itself, valid UTF-8", QByteArray("\xef\xbf\xbd"), "\xef\xbf\xbd"},
};

TEST(FileName, EveryNameComesBackAsItsBytes) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NameBytes(NameFromBytes(c.bytes)), c.bytes);
    EXPECT_EQ(ShownName(NameFromBytes(c.bytes)), QString::fromUtf8(c.shown));
  }
  // Every byte alone and every pair: no two become one name.
  QSet<QString> names;
  for (int first = 1; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      QByteArray bytes(1, char(first));
      if (second != 0) bytes += char(second);
      const QString name = NameFromBytes(bytes);
      ASSERT_EQ(NameBytes(name), bytes) << first << " " << second;
      names.insert(name);
    }
  }
  EXPECT_EQ(names.size(), 255 * 256);
}

TEST(FileName, TextIsTextAndOnlyStrayBytesAreNot) {
  EXPECT_EQ(NameFromBytes(QByteArray("plain-\xd0\xb7.qxcap")), QString::fromUtf8("plain-\xd0\xb7.qxcap"));
  EXPECT_TRUE(qx::files::IsText(NameFromBytes(QByteArray("\xef\xbf\xbd"))));
  EXPECT_FALSE(qx::files::IsText(NameFromBytes(QByteArray("a\xff"))));
  // A name Qt decoded itself would have lost the byte: ours has not.
  EXPECT_NE(QFile::encodeName(QFile::decodeName(QByteArray("a\xff"))), QByteArray("a\xff"));
}

TEST(FileName, FoldersAndLastPartsByTheNameAlone) {
  EXPECT_EQ(qx::files::FolderOf("a/b"), "a");
  EXPECT_EQ(qx::files::FolderOf("b"), ".");
  EXPECT_EQ(qx::files::FolderOf("/b"), "/");
  EXPECT_EQ(qx::files::FolderOf("a//b"), "a");
  EXPECT_EQ(qx::files::LastPartOf("a/b"), "b");
  EXPECT_EQ(qx::files::InFolder("a/", "b"), "a/b");
  EXPECT_EQ(qx::files::InFolder("a", "b"), "a/b");
}

// A file opened by a name's bytes is that file, not one under the name Qt would make.
TEST(FileName, OpenFileOpensTheNamedBytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray folder = QFile::encodeName(dir.path());
  for (const char* content : {"first", "second"}) {
    const QByteArray bytes = folder + (content[0] == 'f' ? QByteArray("/\xff") : QByteArray("/\xfe"));
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content, std::strlen(content)), ssize_t(std::strlen(content)));
    ::close(fd);
  }
  QFile file;
  ASSERT_EQ(qx::files::OpenFile(file, NameFromBytes(folder + "/\xfe"), O_RDONLY), "");
  EXPECT_EQ(file.readAll(), "second");
  QFile missing;
  EXPECT_EQ(qx::files::OpenFile(missing, NameFromBytes(folder + "/\xfd"), O_RDONLY), "No such file or directory");
  std::filesystem::remove_all(folder.toStdString());  // QTemporaryDir cannot name these files
}

}  // namespace
