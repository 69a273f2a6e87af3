#pragma once
// The files this program has open for reading (a capture replayed or exported) or for
// recording, by device and inode. Every writer of ours (the recorder's file, an export,
// a saved picture) asks here before it writes, so no name, link or other path to such a
// file can make the program destroy what it is reading: the one place that decides.

#include <sys/types.h>

#include <string>

namespace qx::record {

// Holds the open file `descriptor` on the list while it lives.
class FileInUse {
 public:
  FileInUse() = default;
  explicit FileInUse(int descriptor);
  ~FileInUse();
  FileInUse(const FileInUse&) = delete;
  FileInUse& operator=(const FileInUse&) = delete;

 private:
  bool held_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Why writing at `path` (8-bit, as the file system has it) would replace or destroy a file
// this program has open, or "" when it would not. A name that does not exist yet is fine.
std::string WritingWouldDestroyOpenFile(const std::string& path);

}  // namespace qx::record
