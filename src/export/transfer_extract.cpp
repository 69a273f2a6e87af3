/*
 * Copies each transfer of a capture out as its own numbered .bin file through NumberedFiles, so a
 * failed or cancelled run removes only what it created. ExtractTransfers checks everything before
 * it writes anything: that the input is a capture, that it opens (salvage permitting), that no
 * target name is the capture itself, and that the folder exists or can be made. After that, every
 * exit except success goes through TakeBack. Commit at the end puts replacements of earlier files
 * in place.
 */
#include "export/transfer_extract.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "export/capture_frame_source.h"
#include "export/export_inputs.h"
#include "export/numbered_files.h"
#include "files/file_name.h"
#include "record/whole_file.h"

namespace qx::record {

QString TransferFileName(const QString& folder, std::int64_t number) {
  return files::InFolder(folder, QStringLiteral("%1.bin").arg(number, 6, 10, QChar(u'0')));
}

namespace {

bool FolderNameTaken(const QString& path) {
  struct stat info {};
  return ::lstat(files::NameBytes(path).constData(), &info) == 0;
}

// The folder and any missing folders above it, by the names' bytes.
bool MakeFolders(const QString& folder) {
  struct stat info {};
  // An existing name counts only if it is a folder; a file under it fails.
  if (::stat(files::NameBytes(folder).constData(), &info) == 0) return S_ISDIR(info.st_mode);
  const QString above = files::FolderOf(folder);
  // Parents are made first, recursing until FolderOf gives back the same name.
  if (above != folder && !MakeFolders(above)) return false;
  // A folder that appeared since the stat counts as made.
  return ::mkdir(files::NameBytes(folder).constData(), 0777) == 0 || errno == EEXIST;
}

// A failed extraction takes back what it wrote and keeps what was there, so that a full
// disk never leaves a folder that looks like the whole capture, nor costs the files of
// an earlier extraction.
void TakeBack(const QString& folder, NumberedFiles& files, ExtractOutcome& outcome, bool folderIsOurs) {
  // The take-back report is added to the error already set, e.g. "cancelled; the 3 files written
  // before it were removed".
  outcome.error += files.TakeBack();
  outcome.written = 0;
  // rmdir removes only an empty folder, so files that could not be removed keep it.
  if (folderIsOurs) ::rmdir(files::NameBytes(folder).constData());
}

}  // namespace

ExtractOutcome ExtractTransfers(const QString& capturePath, const QString& folder, bool salvage,
                                const std::atomic<bool>* cancel) {
  ExtractOutcome outcome;
  if (!IsCaptureFile(capturePath)) {
    return {ExtractOutcome::Result::InputFailed, QStringLiteral("%1 is not a capture file").arg(capturePath), {}, 0};
  }
  QString error;
  bool damaged = false;
  const std::unique_ptr<CaptureFrameSource> source = CaptureFrameSource::Open(capturePath, &error, salvage, &damaged);
  if (!source) return {ExtractOutcome::Result::InputFailed, error, {}, 0, damaged};
  outcome.note = source->Note();
  // Each file replaces what stood under its name: the capture must not be one of them.
  for (std::int64_t n = 1; n <= source->ScreenCount(); ++n) {
    const QString name = TransferFileName(folder, n);
    // Compares device and inode, so a name that leads to the capture by a link is caught too.
    if (SameFileOnDisk(name, capturePath))
      return {ExtractOutcome::Result::InputFailed,
              QStringLiteral("%1 is the capture %2; it would be overwritten").arg(name, capturePath), {}, 0};
  }
  // Decided before MakeFolders, so only a folder this call creates is removed on failure.
  const bool folderIsOurs = !FolderNameTaken(folder);
  if (!MakeFolders(folder))
    return {ExtractOutcome::Result::WriteFailed, QStringLiteral("cannot create the folder %1").arg(folder), outcome.note, 0};
  NumberedFiles files;
  SourceFrame frame;
  for (;;) {
    if (cancel && cancel->load()) {
      outcome.result = ExtractOutcome::Result::Cancelled;
      outcome.error = QStringLiteral("cancelled");
      TakeBack(folder, files, outcome, folderIsOurs);
      return outcome;
    }
    const FrameSource::Step step = source->Next(frame);
    if (step == FrameSource::Step::End) {
      if (files.Commit(&outcome.error)) return outcome;
      outcome.result = ExtractOutcome::Result::WriteFailed;
      TakeBack(folder, files, outcome, folderIsOurs);
      return outcome;
    }
    if (step == FrameSource::Step::Failed) {
      outcome.result = ExtractOutcome::Result::InputFailed;
      outcome.error = source->Error();
      TakeBack(folder, files, outcome, folderIsOurs);
      return outcome;
    }
    // Numbering follows the files written, giving 000001.bin onward without gaps.
    outcome.error = files.Write(TransferFileName(folder, outcome.written + 1), frame.bytes.data(), frame.bytes.size());
    if (!outcome.error.isEmpty()) {
      outcome.result = ExtractOutcome::Result::WriteFailed;
      TakeBack(folder, files, outcome, folderIsOurs);
      return outcome;
    }
    ++outcome.written;
  }
}

}  // namespace qx::record
