#include "record/capture_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  FileSink(int fd, int folderFd) : fd_(fd), folderFd_(folderFd) {}
  ~FileSink() override {
    ::close(fd_);
    if (folderFd_ >= 0) ::close(folderFd_);
  }

  bool write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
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

 private:
  bool failed() {
    error_ = std::strerror(errno);
    return false;
  }

  int fd_;
  int folderFd_;
  std::string error_;
};

}  // namespace

std::unique_ptr<CaptureSink> createFileSink(const std::string& path, std::string* error, ExistingFile existing) {
  const auto fail = [error](const std::string& why) -> std::unique_ptr<CaptureSink> {
    if (error) *error = why;
    return nullptr;
  };
  // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader, with the
  // caller (the window) frozen. The kind is checked on what was opened, not on the name.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (existing == ExistingFile::Refuse) flags |= O_EXCL;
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
  const int openFlags = ::fcntl(fd, F_GETFL);
  if (::ftruncate(fd, 0) != 0 || openFlags < 0 || ::fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return fail(why);
  }
  const int folderFd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return std::make_unique<FileSink>(fd, folderFd);
}

}  // namespace qx::record
