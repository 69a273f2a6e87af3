/*
 * Keeps one process-wide count per device and inode of the files held open: each FileInUse that
 * fstat can identify adds one when built and takes it back when destroyed.
 * WritingWouldDestroyOpenFile stats a path and gives a reason whenever its file has an entry. All
 * of it goes through one mutex.
 */
#include "record/files_in_use.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>

namespace qx::record {

namespace {

// Counted: the replay and an export may read one file at once.
struct OpenFiles {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, int> count;
};

OpenFiles& openFiles() {
  static OpenFiles files;
  return files;
}

}  // namespace

FileInUse::FileInUse(int descriptor) {
  struct stat info {};
  // A negative descriptor or a failed fstat leaves held_ false, so the destructor touches nothing.
  if (descriptor < 0 || ::fstat(descriptor, &info) != 0) return;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  held_ = true;
  OpenFiles& files = openFiles();
  std::lock_guard lock(files.mutex);
  ++files.count[{device_, inode_}];
}

FileInUse::~FileInUse() {
  if (!held_) return;
  OpenFiles& files = openFiles();
  std::lock_guard lock(files.mutex);
  const auto found = files.count.find({device_, inode_});
  // An entry is erased when its count reaches zero, so having an entry at all means in use.
  if (found != files.count.end() && --found->second == 0) files.count.erase(found);
}

std::string WritingWouldDestroyOpenFile(const std::string& path) {
  struct stat info {};
  // A path that stat cannot reach, one not created yet say, gives no reason.
  if (::stat(path.c_str(), &info) != 0) return {};
  OpenFiles& files = openFiles();
  std::lock_guard lock(files.mutex);
  if (files.count.count({info.st_dev, info.st_ino}) == 0) return {};
  return "it is a file this program is reading or recording (the capture being replayed, say); "
         "choose another name";
}

}  // namespace qx::record
