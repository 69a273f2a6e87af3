#pragma once
// The texts of File, "Export video..." in the two interface languages.

#include <QString>

#include "app/interface_language.h"

namespace qx::app {

enum class VideoExportText {
  MenuEntry,
  DialogTitle,
  CaptureLabel,
  Browse,
  CurrentRecording,
  FormatLabel,
  ScaleLabel,
  Export,
  Cancel,
  ChooseCapture,
  CaptureFilter,
  SaveVideo,
  Working,
  Done,
  Cancelled,
  Failed,
  NoCapture,
};

QString Text(VideoExportText text, InterfaceLanguage language);

}  // namespace qx::app
