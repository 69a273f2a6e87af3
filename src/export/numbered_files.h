#pragma once
// The files of an export that writes one file a screen (numbered PNGs, extracted
// transfers), made so that an export that fails or is cancelled leaves the folder as it
// found it. A name the export creates stands there whole at once; a name that held a file
// before gets its new bytes only when the whole export has succeeded (they wait under a
// hidden name beside it until Commit). Taking back removes the files this export created,
// only those, and says truthfully how that went.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::record {

class NumberedFiles {
 public:
  NumberedFiles() = default;
  ~NumberedFiles();  // takes back what was not committed
  NumberedFiles(const NumberedFiles&) = delete;
  NumberedFiles& operator=(const NumberedFiles&) = delete;

  // Writes `bytes` as the file `path`: "" when done, else "cannot write PATH: reason".
  QString Write(const QString& path, const void* bytes, std::size_t length);
  // Puts the files that replace earlier ones in place; false with `error` set when one
  // cannot be (the files after it are taken back).
  bool Commit(QString* error);
  // Removes the files this export created and those waiting to replace others, and
  // returns what to add to the error ("; the 12 files written before it were removed").
  QString TakeBack();

  std::int64_t Written() const { return written_; }

 private:
  struct Waiting {
    QString hidden;
    QString path;
  };
  std::vector<QString> created_;
  std::vector<Waiting> waiting_;
  std::int64_t written_ = 0;
};

}  // namespace qx::record
