#include "export/numbered_files.h"

#include <QRandomGenerator>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_name.h"
#include "record/whole_file.h"

namespace qx::record {

namespace {

bool NameTaken(const QString& path) {
  struct stat info {};
  return ::lstat(files::NameBytes(path).constData(), &info) == 0;
}

// Beside the name it will replace, so the final rename stays on one file system.
QString WaitingNameFor(const QString& path) {
  for (;;) {
    const QString name = files::InFolder(files::FolderOf(path), QStringLiteral(".%1.new-%2").arg(files::LastPartOf(path)).arg(
        QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    if (!NameTaken(name)) return name;
  }
}

// True only when this call removed it: a name already gone (the folder moved away, say)
// may still lead elsewhere to what was written, so it is not claimed as removed.
bool RemoveName(const QString& path, QString* reason) {
  if (::unlink(files::NameBytes(path).constData()) == 0) return true;
  if (reason->isEmpty()) *reason = QString::fromLocal8Bit(std::strerror(errno));
  return false;
}

}  // namespace

NumberedFiles::~NumberedFiles() { TakeBack(); }

QString NumberedFiles::Write(const QString& path, const void* bytes, std::size_t length) {
  if (!NameTaken(path)) {
    const QString error = WriteWholeFile(path, bytes, length);
    if (!error.isEmpty()) return error;
    created_.push_back(path);
  } else {
    // Found now, not at the end: a folder or a device under the name would refuse the
    // rename only after the whole export.
    struct stat info {};
    if (::stat(files::NameBytes(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
      return QStringLiteral("cannot write %1: it is not a regular file").arg(path);
    const QString hidden = WaitingNameFor(path);
    QString error = WriteWholeFile(hidden, bytes, length);
    if (!error.isEmpty()) return error.replace(hidden, path);
    waiting_.push_back({hidden, path});
  }
  ++written_;
  return {};
}

bool NumberedFiles::Commit(QString* error) {
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    const Waiting& file = waiting_[i];
    if (::rename(files::NameBytes(file.hidden).constData(), files::NameBytes(file.path).constData()) != 0) {
      *error = QStringLiteral("cannot write %1: %2").arg(file.path, QString::fromLocal8Bit(std::strerror(errno)));
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(i));
      return false;
    }
  }
  waiting_.clear();
  created_.clear();
  return true;
}

QString NumberedFiles::TakeBack() {
  QString reason;
  std::int64_t kept = 0;
  for (const Waiting& file : waiting_) RemoveName(file.hidden, &reason);
  for (const QString& path : created_)
    if (!RemoveName(path, &reason)) ++kept;
  const std::int64_t removed = static_cast<std::int64_t>(created_.size()) - kept;
  const bool replacedAny = !waiting_.empty();
  waiting_.clear();
  created_.clear();
  written_ = 0;
  QString said;
  if (removed == 1) said += QStringLiteral("; the file written before it was removed");
  if (removed > 1) said += QStringLiteral("; the %1 files written before it were removed").arg(removed);
  if (kept > 0)
    said += QStringLiteral("; %1 of the files it wrote could not be removed (%2)").arg(kept).arg(reason);
  if (replacedAny) said += QStringLiteral("; the files that were there before are kept as they were");
  return said;
}

}  // namespace qx::record
