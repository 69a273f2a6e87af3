/*
 * Writes a file under a hidden random name beside its target and renames it into place only on
 * Commit, so the target holds its old content or the complete new one. Writes collect in a buffer
 * that is flushed at 64 KiB with pwrite at the buffer's own offset, which lets Seek move back
 * within what was written. Calls go Open, then Write and Seek, then Commit. Abandon, also run by
 * the destructor, closes and unlinks any temporary. The first failure is kept, and later calls
 * return false.
 */
#include "export/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qx::record {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr int kNameAttempts = 64;

QString Reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

WholeFile::WholeFile(QString path) : FPath(std::move(path)) {}

WholeFile::~WholeFile() { Abandon(); }

// Only the first error is kept. It returns false so callers can return it or join it with ||.
bool WholeFile::FailWith(int error, const char* doing) {
  if (FError.isEmpty()) {
    FError = QStringLiteral("cannot write %1: %2").arg(FPath, Reason(error));
    if (doing) FError += QStringLiteral(" (%1)").arg(QLatin1String(doing));
  }
  return false;
}

bool WholeFile::Open() {
  const QByteArray finalName = QFile::encodeName(FPath);
  struct stat existing {};
  const bool exists = ::stat(finalName.constData(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    FError = QStringLiteral("cannot write %1: it is not a regular file").arg(FPath);
    return false;
  }
  // Beside the final name, so that the rename stays on one file system; hidden, so that
  // a half-made file is not taken for a result.
  const QFileInfo info(FPath);
  // A replaced file's permission bits carry over; a new file gets 0666 less the umask.
  const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    FTemporary = info.dir().filePath(QStringLiteral(".%1.%2").arg(info.fileName()).arg(
        QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    // O_EXCL never opens a name that already exists, which is why EEXIST leads to another random
    // name.
    FDescriptor = ::open(QFile::encodeName(FTemporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (FDescriptor >= 0) break;
    if (errno != EEXIST) {
      FTemporary.clear();
      return FailWith(errno, nullptr);
    }
  }
  if (FDescriptor < 0) {
    FTemporary.clear();
    return FailWith(EEXIST, nullptr);
  }
  // The umask applies to a new file; an existing one keeps its own permissions.
  if (exists) ::fchmod(FDescriptor, mode);
  return true;
}

bool WholeFile::Flush() {
  std::size_t done = 0;
  while (done < FBuffer.size()) {
    // Writes at the buffer's start offset rather than the descriptor's position, so bytes written
    // after a Seek land where they belong.
    const ssize_t n = ::pwrite(FDescriptor, FBuffer.data() + done, FBuffer.size() - done,
                               static_cast<off_t>(FBufferAt + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWith(errno, nullptr);
    // Zero bytes written is treated as EIO rather than retried forever.
    if (n == 0) return FailWith(EIO, nullptr);
    done += static_cast<std::size_t>(n);
  }
  FBuffer.clear();
  FBufferAt = FPosition;
  return true;
}

bool WholeFile::Write(const void* bytes, std::size_t length) {
  if (Failed() || FDescriptor < 0) return false;
  if (FBuffer.empty()) FBufferAt = FPosition;
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  FBuffer.insert(FBuffer.end(), from, from + length);
  FPosition += static_cast<std::int64_t>(length);
  // Size is the furthest point reached: writing 100 bytes, seeking to 10 and writing 5 leaves
  // position 15 and size 100.
  FSize = std::max(FSize, FPosition);
  return FBuffer.size() < kBufferBytes || Flush();
}

bool WholeFile::Seek(std::int64_t position) {
  // Flushes first, because the buffered bytes belong at the old FBufferAt.
  if (Failed() || FDescriptor < 0 || position < 0 || position > FSize) return false;
  if (!Flush()) return false;
  FPosition = position;
  FBufferAt = position;
  return true;
}

bool WholeFile::Commit() {
  if (Failed() || FDescriptor < 0) {
    Abandon();
    return false;
  }
  // A rename that reaches the disk before the data would leave an empty or torn file
  // under the name after a power loss.
  bool done = Flush() && (::fdatasync(FDescriptor) == 0 || FailWith(errno, "flushing to the disk"));
  if (done && ::close(FDescriptor) != 0) done = FailWith(errno, nullptr);
  else if (!done) ::close(FDescriptor);
  FDescriptor = -1;
  if (done && ::rename(QFile::encodeName(FTemporary).constData(), QFile::encodeName(FPath).constData()) != 0)
    done = FailWith(errno, nullptr);
  if (!done) {
    Abandon();
    return false;
  }
  // Cleared so the destructor's Abandon finds nothing to unlink.
  FTemporary.clear();
  return true;
}

void WholeFile::Abandon() {
  if (FDescriptor >= 0) ::close(FDescriptor);
  FDescriptor = -1;
  if (!FTemporary.isEmpty()) ::unlink(QFile::encodeName(FTemporary).constData());
  FTemporary.clear();
  FBuffer.clear();
}

bool SameFileOnDisk(const QString& a, const QString& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
         ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

QString WriteWholeFile(const QString& path, const void* bytes, std::size_t length) {
  WholeFile file(path);
  // On any failure the destructor removes the temporary.
  if (file.Open() && file.Write(bytes, length) && file.Commit()) return {};
  return file.Error();
}

}  // namespace qx::record
