#pragma once
// Takes a capture's screen transfers back out as raw dump files, exactly as received:
// FOLDER/000001.bin, 000002.bin, ... one transfer each, in the order they arrived.

#include <QString>

#include <atomic>
#include <cstdint>

namespace qx::record {

struct ExtractOutcome {
  enum class Result { Done, InputFailed, WriteFailed, Cancelled };
  Result result = Result::Done;
  QString error;              // why, when not Done
  QString note;               // the capture was cut short, and where
  std::int64_t written = 0;   // files written
  bool damaged = false;       // the input failed as a damaged capture, which salvage would take
};

// The file name of transfer `number` (from 1) in `folder`.
QString TransferFileName(const QString& folder, std::int64_t number);

// Checks the whole capture first (a damaged one writes nothing unless `salvage`: then
// the transfers of its sound chunks), creates `folder` when it is missing, then writes
// the files; each stands under its name only once whole. A file that stood under one of
// the names is replaced only once all are written; a failure, or `cancel` turning true,
// takes back only the files this extraction created (export/numbered_files.h).
ExtractOutcome ExtractTransfers(const QString& capturePath, const QString& folder, bool salvage = false,
                                const std::atomic<bool>* cancel = nullptr);

}  // namespace qx::record
