#pragma once
// The inputs of an export, each a raw screen dump or a capture file, told apart by
// their content, played one after the other as one sequence. Every input is checked
// before the sequence starts, so a bad one is found before anything is written.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "export/frame_source.h"

namespace qx::record {

struct ExportInputs {
  std::unique_ptr<FrameSource> source;  // null when an input is bad
  QString error;                        // why, naming the input
  bool damaged = false;                 // the error is a damaged capture, which salvage would take
  QStringList notes;                    // captures cut short or salvaged, and where
};

// `stillRecording`: the capture this program is writing right now, if any. It has no end
// record yet, which is no damage: its note says it is still being recorded instead.
// `salvage`: a damaged capture gives the screens of its sound chunks instead of being
// refused, with a note of the damage.
ExportInputs OpenExportInputs(const QStringList& paths, const QString& stillRecording = {}, bool salvage = false);

// True when the file at `path` starts like a capture file.
bool IsCaptureFile(const QString& path);

// Plays sources one after the other. Each source's times continue from the one before:
// its first screen follows the last screen of the one before after as long as that
// screen's predecessor stayed (or the usual pace).
class ChainedFrameSource : public FrameSource {
 public:
  explicit ChainedFrameSource(std::vector<std::unique_ptr<FrameSource>> parts);

  Step Next(SourceFrame& frame) override;
  QString Error() const override;
  std::int64_t ScreenCount() const override { return FCount; }

 private:
  std::vector<std::unique_ptr<FrameSource>> FParts;
  std::size_t FPart = 0;
  std::int64_t FCount = 0;
  std::int64_t FOffset = 0;        // added to the current part's times
  std::int64_t FLastTime = -1;     // of the screen given last
  std::int64_t FLastInterval = 0;  // between the last two screens given
};

}  // namespace qx::record
