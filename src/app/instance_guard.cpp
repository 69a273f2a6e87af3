/*
 * Decides whether this process may run as the only copy by holding an exclusive flock on a lock
 * file. The lock folder is the one the caller passes, else $XDG_RUNTIME_DIR, else a private
 * per-user folder under $TMPDIR or /tmp that privateRuntimeDir checks. A lock taken at once leaves
 * the descriptor open for the object's lifetime and the state Acquired. A lock held elsewhere
 * closes the descriptor and reports HeldByAnother. Every other failure keeps the initial
 * Unavailable state, with error_ telling why.
 */
#include "app/instance_guard.h"

#include <QFile>
#include <QLoggingCategory>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcGuard, "qx.app.guard")

namespace qx {

namespace {

// Reads errno when it is called, so it must run straight after the failing call, before anything
// else can change errno; the text reads "<what> <path>: <system message>".
QString errnoText(const char* what, const QString& path) {
  return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

// A set $XDG_RUNTIME_DIR is taken as it stands; only the fallback folder goes through
// privateRuntimeDir's checks, and only that path can fill `error`.
QString runtimeDirFromEnvironment(QString* error) {
  const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
  if (!xdg.isEmpty()) return QString::fromLocal8Bit(xdg);
  const QByteArray tmp = qgetenv("TMPDIR");
  return InstanceGuard::privateRuntimeDir(tmp.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(tmp),
                                          error);
}

}  // namespace

QString InstanceGuard::privateRuntimeDir(const QString& parent, QString* error) {
  // One folder per user id, e.g. parent "/tmp" and uid 1000 give "/tmp/qx4470-1000".
  const QString dir = QStringLiteral("%1/qx4470-%2").arg(parent).arg(getuid());
  const QByteArray path = QFile::encodeName(dir);
  // EEXIST is accepted so a folder left by an earlier start is reused; the checks below then apply
  // to whatever already stands there.
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = errnoText("cannot create", dir);
    return {};
  }
  struct stat st {};
  // lstat rather than stat, so a symbolic link at this name is seen as the link itself and not as
  // the folder it points to.
  if (::lstat(path.constData(), &st) != 0) {
    if (error) *error = errnoText("cannot inspect", dir);
    return {};
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    if (error) *error = QStringLiteral("refusing %1: not a plain folder").arg(dir);
    return {};
  }
  if (st.st_uid != getuid()) {
    if (error) *error = QStringLiteral("refusing %1: owned by another user").arg(dir);
    return {};
  }
  // Only group and other bits are looked at: mode 0755 gives 0755 & 077 = 055, so chmod runs; 0700
  // gives 0 and is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
    if (error) *error = errnoText("cannot make private", dir);
    return {};
  }
  return dir;
}

InstanceGuard::InstanceGuard(const QString& name, const QString& runtimeDir) {
  // error_ is only filled here when the fallback folder is refused; a passed-in folder is used
  // without checks.
  const QString dir = runtimeDir.isEmpty() ? runtimeDirFromEnvironment(&error_) : runtimeDir;
  if (dir.isEmpty()) {
    qCWarning(lcGuard) << "running without the single-instance guard:" << error_;
    return;
  }
  // For example "<dir>/QX4470.lock" when the name is "QX4470".
  lockPath_ = dir + QLatin1Char('/') + name + QStringLiteral(".lock");
  // O_NOFOLLOW makes the open fail if the lock path is a symbolic link, O_CLOEXEC keeps the
  // descriptor (and with it the lock) out of programs this process starts, and 0600 applies only
  // when the file is created.
  fd_ = ::open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = errnoText("cannot open", lockPath_);
    qCWarning(lcGuard) << "running without the single-instance guard:" << error_;
    return;
  }
  // LOCK_NB makes flock return at once with EWOULDBLOCK instead of waiting for the other holder.
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    state_ = State::Acquired;
    return;
  }
  // Another holder is an expected outcome, so it is not logged and error_ stays empty.
  if (errno == EWOULDBLOCK) {
    state_ = State::HeldByAnother;
  } else {
    error_ = errnoText("cannot lock", lockPath_);
    qCWarning(lcGuard) << "running without the single-instance guard:" << error_;
  }
  ::close(fd_);
  // Reset so the destructor does not close the descriptor a second time.
  fd_ = -1;
}

InstanceGuard::~InstanceGuard() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace qx
