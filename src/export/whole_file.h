#pragma once
// A file that stands under its name only once it is whole. The bytes go to a new file
// beside the final name; Commit flushes them to the disk and renames the file into
// place; anything short of that removes the new file and leaves whatever stood under
// the name before as it was.
//
// Every write is checked and the first failure is kept with the system's own reason
// ("No space left on device"), so an export onto a full disk can never look done.
// Writes are gathered in a buffer of its own: the exporters write in small pieces.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::record {

class WholeFile {
 public:
  explicit WholeFile(QString path);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  const QString& FileName() const { return FPath; }

  // Creates the new file beside the final name. Refuses a final name that stands for
  // something other than a regular file (a folder, a device, a pipe).
  bool Open();
  // All `length` bytes, or false.
  bool Write(const void* bytes, std::size_t length);
  // Where the next byte goes, and moving it (within what was written).
  std::int64_t Position() const { return FPosition; }
  std::int64_t Size() const { return FSize; }
  bool Seek(std::int64_t position);
  // Flushes, syncs and renames; false (and the new file gone) when any of it failed.
  bool Commit();
  // Removes the new file; the final name keeps what it had.
  void Abandon();

  bool Failed() const { return !FError.isEmpty(); }
  // "cannot write PATH: reason" after a failure, else empty.
  const QString& Error() const { return FError; }

 private:
  bool Flush();
  bool FailWith(int error, const char* doing);

  QString FPath;
  QString FTemporary;
  int FDescriptor = -1;
  std::vector<std::uint8_t> FBuffer;  // bytes from FBufferAt on, not yet written
  std::int64_t FBufferAt = 0;
  std::int64_t FPosition = 0;
  std::int64_t FSize = 0;
  QString FError;
};

// True when both names lead to one existing file (the same device and inode), also
// through another path, a symbolic or a hard link.
bool SameFileOnDisk(const QString& a, const QString& b);

// Writes `bytes` whole under `path` or not at all; empty when done, else why not.
QString WriteWholeFile(const QString& path, const void* bytes, std::size_t length);

}  // namespace qx::record
