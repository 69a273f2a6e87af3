#include "record/capture_sink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "record/files_in_use.h"

namespace qx::record {

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Plain POSIX writes: each chunk reaches the kernel in full as soon as it is written, so
// a program killed afterwards leaves it in the file; sync() takes it on to the disk, so a
// power cut leaves it too.
class FileSink : public CaptureSink {
 public:
  FileSink(int fd, int folderFd, std::string path, bool created)
      : fd_(fd), folderFd_(folderFd), path_(std::move(path)), first_(path_), created_(created) {
    inUse_.emplace(fd);
    struct stat info {};
    if (::fstat(fd, &info) == 0) device_ = info.st_dev;
  }
  ~FileSink() override { release(); }

  // The recording's first name and this file's number among its continuations.
  void continues(std::string first, int number, dev_t device) {
    first_ = std::move(first);
    number_ = number;
    device_ = device;
  }

  bool write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        lastErrno_ = n < 0 ? errno : 0;
        error_ = n < 0 ? std::strerror(errno) : "nothing written";
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // fdatasync carries the file's new length with its data. The folder's entry for a new
  // file is made durable once, at the first sync: without it a power cut could leave the
  // data on the disk and no name leading to it.
  bool sync() override {
    if (::fdatasync(fd_) != 0) return failed();
    if (folderFd_ >= 0) {
      const bool folderSynced = ::fsync(folderFd_) == 0 || errno == EINVAL;  // some file systems cannot
      if (!folderSynced) return failed();
      ::close(folderFd_);
      folderFd_ = -1;
    }
    return true;
  }

  std::string errorText() const override { return error_; }

  bool rewindTo(std::uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 || ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0)
      return failed();
    return true;
  }

  void discardNew() override {
    struct stat open {};
    struct stat named {};
    if (!created_ || ::fstat(fd_, &open) != 0 || ::stat(path_.c_str(), &named) != 0) return;
    if (open.st_dev == named.st_dev && open.st_ino == named.st_ino) ::unlink(path_.c_str());
  }

  bool storageGone() const override { return lastErrno_ == EROFS || lastErrno_ == EIO; }

  void release() override {
    inUse_.reset();
    if (fd_ >= 0) ::close(fd_);  // the flock goes with the last descriptor
    fd_ = -1;
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
  }

  std::unique_ptr<CaptureSink> continuation(std::string* error) override;

  std::string name() const override { return path_; }

  FileWhereabouts whereabouts() override {
    struct stat open {};
    struct stat named {};
    if (::fstat(fd_, &open) != 0) return {};
    if (::stat(path_.c_str(), &named) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino) return {};
    FileWhereabouts moved;
    moved.movedTo = nameNow();
    // A name that is gone with no other left: the kernel says "(deleted)" then.
    moved.deleted = open.st_nlink == 0 || moved.movedTo.empty();
    if (moved.deleted) moved.movedTo.clear();
    return moved;
  }

 private:
  // The name the kernel knows the open file by now, "" when it has none.
  std::string nameNow() const {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd_);
    std::string name(4096, '\0');
    const ssize_t n = ::readlink(link, name.data(), name.size());
    if (n <= 0) return {};
    name.resize(static_cast<std::size_t>(n));
    static const std::string kDeleted = " (deleted)";
    if (name.size() >= kDeleted.size() && name.compare(name.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
      return {};
    return name;
  }

  bool failed() {
    lastErrno_ = errno;
    error_ = std::strerror(errno);
    return false;
  }

  int fd_;
  int folderFd_;
  // An export of this program must not replace the file being recorded.
  std::optional<FileInUse> inUse_;
  std::string path_;
  std::string first_;  // the name the recording started under
  int number_ = 1;     // 2 and on for its continuations
  dev_t device_ = 0;   // the file system the recording started on
  bool created_;       // by this sink, not replaced
  int lastErrno_ = 0;
  std::string error_;
};

// NAME-N.EXT beside `first` (NAME.EXT); a name without an extension gets -N at its end.
std::string numberedName(const std::string& first, int number) {
  const std::size_t slash = first.find_last_of('/');
  const std::size_t dot = first.find_last_of('.');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const bool hasExtension = dot != std::string::npos && dot > base;
  const std::size_t cut = hasExtension ? dot : first.size();
  return first.substr(0, cut) + "-" + std::to_string(number) + first.substr(cut);
}

constexpr int kMostContinuations = 9999;

// Who holds the flock on the open file `fd`, as "NAME (process PID)", from the kernel's
// list of locks; "another program" when the list does not say (another PID namespace).
std::string lockHolder(int fd) {
  struct stat info {};
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (::fstat(fd, &info) != 0 || !locks) {
    if (locks) std::fclose(locks);
    return "another program";
  }
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  char line[512];
  long pid = 0;
  while (std::fgets(line, sizeof line, locks)) {
    char kind[16] = {}, device[64] = {};
    long holder = 0;
    // "1: FLOCK  ADVISORY  WRITE 12345 08:01:1234 0 EOF"; a blocked waiter's line has "->".
    if (std::strstr(line, "->")) continue;
    if (std::sscanf(line, "%*s %15s %*s %*s %ld %63s", kind, &holder, device) == 3 &&
        std::strcmp(kind, "FLOCK") == 0 && std::strcmp(device, wanted) == 0 && holder > 0) {
      pid = holder;
      break;
    }
  }
  std::fclose(locks);
  if (pid <= 0) return "another program";
  std::string name = "another program";
  char commPath[64];
  std::snprintf(commPath, sizeof commPath, "/proc/%ld/comm", pid);
  if (std::FILE* comm = std::fopen(commPath, "re")) {
    char text[64] = {};
    if (std::fgets(text, sizeof text, comm)) {
      name = text;
      if (!name.empty() && name.back() == '\n') name.pop_back();
    }
    std::fclose(comm);
  }
  return name + " (process " + std::to_string(pid) + ")";
}

}  // namespace

namespace {

std::unique_ptr<CaptureSink> FileSink::continuation(std::string* error) {
  // Between the unmount and the mount again the name leads to the bare mount point: a
  // file made there would hide under the repaired file system, or fill another.
  struct stat folder {};
  if (::stat(folderOf(first_).c_str(), &folder) != 0 || folder.st_dev != device_) {
    if (error) *error = "the folder is not on the file system the recording started on; it is not mounted again yet";
    return nullptr;
  }
  std::string why;
  for (int number = number_ + 1; number <= kMostContinuations; ++number) {
    const std::string path = numberedName(first_, number);
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0) continue;  // kept, whatever it is
    auto sink = createFileSink(path, &why, ExistingFile::Refuse);
    if (!sink) {
      if (why == "the file exists already") continue;  // made meanwhile by someone else
      if (error) *error = path + ": " + why;
      return nullptr;
    }
    static_cast<FileSink&>(*sink).continues(first_, number, device_);
    return sink;
  }
  if (error) *error = "no free numbered name beside " + first_;
  return nullptr;
}

}  // namespace

std::unique_ptr<CaptureSink> createFileSink(const std::string& path, std::string* error, ExistingFile existing) {
  const auto fail = [error](const std::string& why) -> std::unique_ptr<CaptureSink> {
    if (error) *error = why;
    return nullptr;
  };
  // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader, with the
  // caller (the window) frozen. The kind is checked on what was opened, not on the name.
  if (const std::string why = WritingWouldDestroyOpenFile(path); !why.empty()) return fail(why);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (existing == ExistingFile::Refuse) flags |= O_EXCL;
  // Whether the open makes the file: checked first, as O_CREAT does not say.
  struct stat before {};
  const bool existed = ::lstat(path.c_str(), &before) == 0;
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return fail("the file exists already");
    if (errno == ENXIO) return fail("not a regular file");  // a FIFO without a reader
    return fail(std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  // Advisory, between programs that ask: a second recorder (this program with --force, a
  // second copy) must not take over a file that is being recorded, nor truncate it.
  // A file system without such locks records unlocked, as before.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    const std::string why = "it is being recorded by " + lockHolder(fd);
    ::close(fd);
    return fail(why);
  }
  const int openFlags = ::fcntl(fd, F_GETFL);
  if (::ftruncate(fd, 0) != 0 || openFlags < 0 || ::fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return fail(why);
  }
  const int folderFd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return std::make_unique<FileSink>(fd, folderFd, path, !existed);
}

}  // namespace qx::record
