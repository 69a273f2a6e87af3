#include "record/capture_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::record {

namespace {

// Plain POSIX writes: each chunk reaches the kernel in full as soon as it is written, so
// a program killed afterwards leaves it in the file.
class FileSink : public CaptureSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  ~FileSink() override { ::close(fd_); }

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

  bool sync() override {
    if (::fsync(fd_) == 0) return true;
    error_ = std::strerror(errno);
    return false;
  }

  std::string errorText() const override { return error_; }

 private:
  int fd_;
  std::string error_;
};

}  // namespace

std::unique_ptr<CaptureSink> createFileSink(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<FileSink>(fd);
}

}  // namespace qx::record
