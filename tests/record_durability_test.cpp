// A recording survives a power cut up to its last complete chunk: each chunk is on the
// disk within about a second of being written, not only in the system's cache.
//
// The proof reads the file's pages in the page cache with cachestat(2): a page that is
// neither dirty nor under writeback holds what the disk holds, so a power cut at that
// moment keeps it. Without a sync the kernel keeps written pages dirty for up to
// vm.dirty_expire_centisecs (30 s by default) before it writes them back, which is what
// a reader found on ext4: a file of 0 bytes 14 s into a recording. On a file system that
// lives in memory (tmpfs) nothing is durable and the question has no answer; on a kernel
// without cachestat (before Linux 6.5) it cannot be asked: both are skips.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "record/capture_reader.h"
#include "record/capture_recorder.h"
#include "record/capture_sink.h"
#include "support/wait_until.h"
#include "view/screen_format.h"

namespace {

using namespace qx::record;
using namespace std::chrono_literals;

#ifndef __NR_cachestat
#define __NR_cachestat 451
#endif

struct CacheRange {
  std::uint64_t offset;
  std::uint64_t length;  // 0: to the end of the file
};
struct CacheState {
  std::uint64_t cached;
  std::uint64_t dirty;
  std::uint64_t writeback;
  std::uint64_t evicted;
  std::uint64_t recentlyEvicted;
};

// The file's pages that are not yet on the disk, or nothing when the kernel cannot say.
std::optional<std::uint64_t> pagesNotOnDisk(int fd) {
  CacheRange range{0, 0};
  CacheState state{};
  if (::syscall(__NR_cachestat, fd, &range, &state, 0) != 0) return std::nullopt;
  return state.dirty + state.writeback;
}

bool inMemoryFileSystem(const QString& folder) {
  struct statfs info {};
  if (::statfs(QFile::encodeName(folder).constData(), &info) != 0) return true;
  return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

off_t sizeOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_size : -1;
}

TEST(Durability, EachCompletedChunkIsOnTheDiskWithinASecond) {
  // Beside the build, not in a tmpfs /tmp: the disk the user records onto.
  QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/durability-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  if (inMemoryFileSystem(dir.path())) GTEST_SKIP() << "the test folder lives in memory (tmpfs): nothing is durable";
  const std::string path = dir.filePath("power.qxcap").toStdString();

  CaptureRecorder::Options options;
  options.queueSlots = 128;  // all of them at once, whatever the disk does
  options.writer.screensPerChunk = 25;
  CaptureRecorder recorder(options);
  std::string error;
  auto sink = createFileSink(path, &error);
  ASSERT_TRUE(sink) << error;
  ASSERT_TRUE(recorder.start(std::move(sink), CaptureHeader{}, &error)) << error;
  const int watch = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(watch, 0);
  if (!pagesNotOnDisk(watch)) {
    ::close(watch);
    recorder.stop();
    GTEST_SKIP() << "this kernel has no cachestat (Linux 6.5 and later have it)";
  }

  const off_t headerOnly = sizeOf(watch);
  // Screens that differ, so that the chunk takes several pages; three chunks and a part.
  std::vector<std::uint8_t> screen(qx::screen::kTransferBytes);
  for (int n = 0; n < 80; ++n) {
    for (std::size_t i = 0; i < screen.size(); i += 97) screen[i] = static_cast<std::uint8_t>(n * 31 + i);
    recorder.transferCompleted(qx::TransferEnd::Ok, qx::screen::kTransferBytes, screen);
  }
  // The file read as it is now: a capture cut short after its complete chunks.
  const auto screensInFile = [&] {
    CaptureError readError;
    auto reader = CaptureReader::open(path, &readError);
    CaptureEvent event;
    int screens = 0;
    while (reader && reader->next(event)) ++screens;
    return screens;
  };
  ASSERT_TRUE(qx::test::waitUntil([&] { return screensInFile() >= 75; })) << "the chunks were not written";
  EXPECT_GT(sizeOf(watch), headerOnly);
  // The kernel alone would keep these pages dirty for tens of seconds.
  EXPECT_TRUE(qx::test::waitUntil([&] { return pagesNotOnDisk(watch).value_or(1) == 0; }, 3s))
      << *pagesNotOnDisk(watch) << " pages of the completed chunks are still only in the cache";
  ::close(watch);
  EXPECT_TRUE(recorder.stop().closedProperly);
}

}  // namespace

namespace {

// A file being recorded is locked (flock): a writer of another program is refused with
// the holder named and the file left as it was, and this program's own recording keeps
// another program's flock out. Once the holder is done the name is free.
TEST(Durability, ASecondWriterIsRefusedNamingTheHolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("locked.qxcap");
  const QString flockTool = QStandardPaths::findExecutable("flock");
  if (flockTool.isEmpty()) GTEST_SKIP() << "no flock(1) to play the other program";
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 7));
  }
  QProcess other;  // holds the lock as another recorder would
  // -o: the lock stays with flock itself, which ends when cat reads the end of its input.
  other.start(flockTool, {"-o", path, "sh", "-c", "echo held; exec cat"});
  ASSERT_TRUE(other.waitForReadyRead(20000));
  std::string refused;
  EXPECT_FALSE(qx::record::createFileSink(path.toStdString(), &refused, qx::record::ExistingFile::Replace));
  EXPECT_NE(refused.find("it is being recorded by "), std::string::npos) << refused;
  EXPECT_NE(refused.find("flock (process " + std::to_string(other.processId()) + ")"), std::string::npos) << refused;
  EXPECT_EQ(QFileInfo(path).size(), 1000) << "the refused writer truncated the file";
  other.closeWriteChannel();
  ASSERT_TRUE(other.waitForFinished(20000));

  std::string error;
  std::unique_ptr<qx::record::CaptureSink> ours = qx::record::createFileSink(path.toStdString(), &error);
  ASSERT_TRUE(ours) << error;
  EXPECT_EQ(QProcess::execute(flockTool, {"-n", path, "true"}), 1) << "another program took the lock";
  ours.reset();
  EXPECT_EQ(QProcess::execute(flockTool, {"-n", path, "true"}), 0);
}

}  // namespace
