/*
 * Reads an output path to choose what an export writes: the kind comes from the extension,
 * compared without regard to case. A path holding `%` must be a .png name with one integer
 * conversion in its file name. The conversion is split into the text before it, the text after it,
 * a width and a pad character, and FileName puts numbers in with QString::arg, never by printf.
 */
#include "export/export_name.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace qx::record {

namespace {

constexpr int kWidestNumber = 20;  // wider than any count of screens needs

void SetError(QString* error, const QString& text) {
  if (error) *error = text;
}

bool EndsWith(const QString& path, const char* suffix) {
  return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

}  // namespace

std::optional<NumberedName> NumberedName::Parse(const QString& path, QString* error) {
  const qsizetype at = path.indexOf(u'%');
  if (at < 0) {
    SetError(error, path + QStringLiteral(" has no number (such as %05d) in its name"));
    return std::nullopt;
  }
  if (path.indexOf(u'%', at + 1) >= 0) {
    SetError(error, path + QStringLiteral(" may hold only one %-conversion"));
    return std::nullopt;
  }
  // A `/` after the `%` means the conversion sits in a folder's name.
  if (path.indexOf(u'/', at) >= 0) {
    SetError(error, path + QStringLiteral(": the number must be in the file's name, not a folder's"));
    return std::nullopt;
  }
  // \A anchors the match at the `%`. For example, with "frame-%05d.png", group 1 is "0", group 2
  // is "5", the match is 4 characters long, FBefore is "frame-" and FAfter is ".png".
  static const QRegularExpression conversion(QStringLiteral("\\A%(0?)([1-9][0-9]?)?[diu]"));
  const QRegularExpressionMatch match = conversion.match(path.mid(at));
  // With no width, group 2 is empty and toInt gives 0, so no padding is added.
  const int width = match.hasMatch() ? match.captured(2).toInt() : 0;
  if (!match.hasMatch() || width > kWidestNumber) {
    SetError(error, path + QStringLiteral(": the number must be written %d, %5d or %05d (width up to ") +
                        QString::number(kWidestNumber) + u')');
    return std::nullopt;
  }
  NumberedName name;
  name.FBefore = path.left(at);
  name.FAfter = path.mid(at + match.capturedLength());
  name.FWidth = width;
  name.FPad = match.captured(1).isEmpty() ? u' ' : u'0';
  return name;
}

QString NumberedName::FileName(std::int64_t number) const {
  // For example, with width 5 and pad '0', the number 42 gives "frame-00042.png". A number wider
  // than the width is not cut.
  return FBefore + QStringLiteral("%1").arg(number, FWidth, 10, FPad) + FAfter;
}

std::optional<OutputChoice> ChooseOutput(const QString& path, QString* error) {
  if (path.contains(u'%')) {
    // The .png test comes before parsing, so a `%` in a non-PNG name gets this message whatever
    // its conversion is.
    if (!EndsWith(path, ".png")) {
      SetError(error, path + QStringLiteral(": numbered files are written as PNG and must end in .png"));
      return std::nullopt;
    }
    std::optional<NumberedName> numbered = NumberedName::Parse(path, error);
    if (!numbered) return std::nullopt;
    return OutputChoice{OutputKind::PngPerScreen, std::move(numbered)};
  }
  // A path ending in `/` has an empty file name.
  if (QFileInfo(path).fileName().isEmpty()) {
    SetError(error, path + QStringLiteral(" names a folder, not a file"));
    return std::nullopt;
  }
  if (EndsWith(path, ".gif")) return OutputChoice{OutputKind::Gif, std::nullopt};
  if (EndsWith(path, ".mp4")) return OutputChoice{OutputKind::Mp4, std::nullopt};
  if (EndsWith(path, ".png")) return OutputChoice{OutputKind::LastPng, std::nullopt};
  // Anything else is a bitmap, as the tool has always written.
  return OutputChoice{OutputKind::LastBmp, std::nullopt};
}

}  // namespace qx::record
