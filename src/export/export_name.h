#pragma once
// What an export writes, told by the output's name: .bmp or .png the last picture, .gif
// an animation, .mp4 a video, and a name with one printf-style number (frame-%05d.png)
// a PNG file per screen. The number is put in by our own code; the user's text is never
// used as a format string.

#include <QString>

#include <cstdint>
#include <optional>

namespace qx::record {

// A file name with one number in it: `%d`, `%i` or `%u`, optionally with the 0 flag
// and a width of up to two digits.
class NumberedName {
 public:
  // The pattern, or nothing with `error` set when `path` holds no conversion, more than
  // one, a conversion of another kind, or one in a folder's name.
  static std::optional<NumberedName> Parse(const QString& path, QString* error);

  QString FileName(std::int64_t number) const;

 private:
  QString FBefore;
  QString FAfter;
  int FWidth = 0;
  QChar FPad = u' ';
};

enum class OutputKind { LastBmp, LastPng, Gif, Mp4, PngPerScreen };

struct OutputChoice {
  OutputKind kind = OutputKind::LastBmp;
  std::optional<NumberedName> numbered;  // for PngPerScreen
};

// The kind of output `path` asks for, or nothing with `error` set.
std::optional<OutputChoice> ChooseOutput(const QString& path, QString* error);

}  // namespace qx::record
