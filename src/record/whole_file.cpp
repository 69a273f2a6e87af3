/*
 * Writes a file so that the final name holds either the old content or all of the new. Open
 * creates a hidden temporary file beside the target. Write collects bytes in a buffer that Flush
 * puts at its recorded offset with pwrite, and Seek lets earlier bytes be rewritten. Commit syncs,
 * closes and renames the temporary over the target, while Abandon, which the destructor also
 * calls, removes it. Calls go Open, then Write or Seek, then Commit. Only the first failure is
 * kept as the error.
 */
#include "record/whole_file.h"

#include "record/files_in_use.h"

#include <QRandomGenerator>

#include "files/file_name.h"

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

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

WholeFile::WholeFile(QString path) : path_(std::move(path)) {}

WholeFile::~WholeFile() { Abandon(); }

// Returns false so it can end a chain of && or ||, as Commit does. A later failure does not
// replace the first reason.
bool WholeFile::FailWith(int error, const char* doing) {
  if (error_.isEmpty()) {
    reason_ = SystemReason(error);
    if (doing) reason_ += QStringLiteral(" (%1)").arg(QLatin1String(doing));
    error_ = QStringLiteral("cannot write %1: %2").arg(path_, reason_);
  }
  return false;
}

bool WholeFile::Open() {
  const QByteArray finalName = files::NameBytes(path_);
  struct stat existing {};
  const bool exists = ::stat(finalName.constData(), &existing) == 0;
  // If the name exists as a directory, device or other non-regular file, it is refused before
  // anything is created.
  if (exists && !S_ISREG(existing.st_mode)) {
    reason_ = QStringLiteral("it is not a regular file");
    error_ = QStringLiteral("cannot write %1: %2").arg(path_, reason_);
    return false;
  }
  if (const std::string why = WritingWouldDestroyOpenFile(finalName.toStdString()); !why.empty()) {
    reason_ = QString::fromStdString(why);
    error_ = QStringLiteral("cannot write %1: %2").arg(path_, reason_);
    return false;
  }
  // Beside the final name, so that the rename stays on one file system; hidden, so that
  // a half-made file is not taken for a result.
  const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;
  // O_EXCL makes a name collision fail with EEXIST, which tries a fresh random name. For
  // "/d/out.qxcap" a name looks like "/d/.out.qxcap.00a1b2c3". Any other error stops at once.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary_ = files::InFolder(files::FolderOf(path_), QStringLiteral(".%1.%2").arg(files::LastPartOf(path_)).arg(
        QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    descriptor_ = ::open(files::NameBytes(temporary_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor_ >= 0) break;
    if (errno != EEXIST) {
      temporary_.clear();
      return FailWith(errno, nullptr);
    }
  }
  // All 64 names collided.
  if (descriptor_ < 0) {
    temporary_.clear();
    return FailWith(EEXIST, nullptr);
  }
  // The umask applies to a new file; an existing one keeps its own permissions.
  if (exists) ::fchmod(descriptor_, mode);
  return true;
}

// Writes the buffer at bufferAt_, continuing after short writes and retrying after EINTR. A write
// of zero bytes counts as EIO so the loop cannot spin.
bool WholeFile::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::pwrite(descriptor_, buffer_.data() + done, buffer_.size() - done,
                               static_cast<off_t>(bufferAt_ + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWith(errno, nullptr);
    if (n == 0) return FailWith(EIO, nullptr);
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  bufferAt_ = position_;
  return true;
}

bool WholeFile::Write(const void* bytes, std::size_t length) {
  if (Failed() || descriptor_ < 0) return false;
  // The buffer holds contiguous bytes starting at bufferAt_. Seek flushes before it moves, so the
  // buffer never spans a jump.
  if (buffer_.empty()) bufferAt_ = position_;
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  buffer_.insert(buffer_.end(), from, from + length);
  position_ += static_cast<std::int64_t>(length);
  size_ = std::max(size_, position_);
  // Bytes are flushed once the buffer reaches 64 KiB. For example, 40000 buffered bytes plus 30000
  // more makes 70000, which flushes.
  return buffer_.size() < kBufferBytes || Flush();
}

bool WholeFile::Seek(std::int64_t position) {
  // The new position is limited to 0..size_, so a seek never leaves a hole. Seeking to size_
  // appends.
  if (Failed() || descriptor_ < 0 || position < 0 || position > size_) return false;
  if (!Flush()) return false;
  position_ = position;
  bufferAt_ = position;
  return true;
}

bool WholeFile::Commit() {
  if (Failed() || descriptor_ < 0) {
    Abandon();
    return false;
  }
  // A rename that reaches the disk before the data would leave an empty or torn file
  // under the name after a power loss.
  bool done = Flush() && (::fdatasync(descriptor_) == 0 || FailWith(errno, "flushing to the disk"));
  // On an earlier failure the descriptor is still closed, but its result is ignored.
  if (done && ::close(descriptor_) != 0) done = FailWith(errno, nullptr);
  else if (!done) ::close(descriptor_);
  descriptor_ = -1;
  // The temporary sits beside the target, so rename replaces the target in one step.
  if (done && ::rename(files::NameBytes(temporary_).constData(), files::NameBytes(path_).constData()) != 0)
    done = FailWith(errno, nullptr);
  if (!done) {
    Abandon();
    return false;
  }
  // Cleared so that the destructor's Abandon does not unlink whatever now has the temporary's
  // name.
  temporary_.clear();
  return true;
}

void WholeFile::Abandon() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (!temporary_.isEmpty()) ::unlink(files::NameBytes(temporary_).constData());
  temporary_.clear();
  buffer_.clear();
}

// Both names must exist. stat follows symlinks, so a link and its target, or two hard links,
// compare equal.
bool SameFileOnDisk(const QString& a, const QString& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(files::NameBytes(a).constData(), &first) == 0 &&
         ::stat(files::NameBytes(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Returns an empty string on success, otherwise the first error. A failed step skips the rest, and
// the destructor removes the temporary.
QString WriteWholeFile(const QString& path, const void* bytes, std::size_t length) {
  WholeFile file(path);
  if (file.Open() && file.Write(bytes, length) && file.Commit()) return {};
  return file.Error();
}

}  // namespace qx::record
