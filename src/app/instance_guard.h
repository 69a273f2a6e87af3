#pragma once
// Lets one copy of the program run per user session: an exclusive flock on a lock file
// named after the instrument. The kernel drops the lock when the process ends, so a
// crashed copy never blocks the next start.

#include <QString>

namespace qx {

class InstanceGuard {
 public:
  enum class State {
    Acquired,       // this process is the running copy
    HeldByAnother,  // another copy (or any program holding the same lock) runs
    Unavailable,    // no safe place for the lock: run without a guard
  };

  // `runtimeDir` empty: $XDG_RUNTIME_DIR, or a private per-user folder when it is unset.
  explicit InstanceGuard(const QString& name, const QString& runtimeDir = {});
  ~InstanceGuard();

  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  State state() const { return state_; }
  const QString& lockPath() const { return lockPath_; }
  const QString& error() const { return error_; }  // why the guard is Unavailable

  // The folder used when $XDG_RUNTIME_DIR is unset: created 0700 and refused when it is
  // a symbolic link or not owned by this user (a shared /tmp must not let another user
  // block or take over the lock). Empty with `error` set when refused.
  static QString privateRuntimeDir(const QString& parent, QString* error);

 private:
  State state_ = State::Unavailable;
  int fd_ = -1;
  QString lockPath_;
  QString error_;
};

}  // namespace qx
