#pragma once
// Where a capture's bytes go. The file is the real side; tests put a slow or full disk
// in its place.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qx::record {

// What became of the name a capture is being written under.
struct FileWhereabouts {
  bool deleted = false;  // no name leads to the file any more: what it holds is lost
  std::string movedTo;   // renamed (or moved): the name it has now; "" when it is where it was
  bool operator==(const FileWhereabouts&) const = default;
};

class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // Appends `bytes` whole. False when they could not all be written (the disk is full,
  // say); errorText() then says why. What was written before stays readable.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // Makes what was written so far durable: on the disk, not only in the system's cache,
  // so that a power cut keeps it. The writer calls it after every chunk, on the
  // recorder's own thread.
  virtual bool sync() = 0;
  virtual std::string errorText() const = 0;
  // Whether the file is still under the name it was made with, checked by device and
  // inode. The recorder asks after each chunk; a sink with no name tells nothing.
  virtual FileWhereabouts whereabouts() { return {}; }
  // Cuts the file back to its first `size` bytes and writes on from there: what a failed
  // write left half-written goes before a retry. False when the sink cannot.
  virtual bool rewindTo(std::uint64_t size) {
    (void)size;
    return false;
  }
  // Removes the file again when this sink created it and nothing of use is in it (the
  // header could not be written), so a retry finds the name free.
  virtual void discardNew() {}
  // The last failure came from a file system that refuses writes until it is repaired
  // (mounted read-only after an error, a failing device): retrying this file cannot help.
  virtual bool storageGone() const { return false; }
  // Closes the file and lets go of its lock, so the file system can be unmounted and
  // repaired; every later write fails.
  virtual void release() {}
  // A new file for the recording to go on in, beside this one's first name: NAME-2.EXT,
  // then -3 and on, never a file that exists. Null with `error` set when none can be made
  // now (or the sink has no name).
  virtual std::unique_ptr<CaptureSink> continuation(std::string* error) {
    if (error) *error = "no file to go on in";
    return nullptr;
  }
  // The file's name (8-bit, as the file system has it), "" for a sink without one.
  virtual std::string name() const { return {}; }
};

// What to do when the file to record into exists already.
enum class ExistingFile {
  Replace,  // the user was asked, or said --force
  Refuse,   // never lose a file nobody asked to replace
};

// A new file at `path`. Null with `error` set when it cannot be created, when it exists
// and `existing` says Refuse, or when `path` is not a regular file (a FIFO or a device
// would block the caller or swallow the recording); opening never waits for a reader.
// Refused too when the file is open in this program (record/files_in_use.h).
std::unique_ptr<CaptureSink> createFileSink(const std::string& path, std::string* error,
                                            ExistingFile existing = ExistingFile::Replace);

}  // namespace qx::record
