#pragma once
// A file name on this system is bytes, not text. The program holds names as QString, so
// each name is decoded in one reversible way and encoded back only here: valid UTF-8 is
// text, and every byte that is not part of valid UTF-8 becomes a lone surrogate
// U+DC80 + byte, which no text holds. NameBytes(NameFromBytes(b)) == b for every b, so
// two names that differ in their bytes stay two names.
//
// Qt's own file classes cannot be given such a name (they encode a lone surrogate as
// '?', and decode a stray byte as U+FFFD), so every call that meets the disk takes
// NameBytes(name): the POSIX calls directly, QFile through OpenFile's descriptor.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>

class QFile;

namespace qx::files {

QString NameFromBytes(QByteArrayView bytes);
QByteArray NameBytes(QStringView name);

// True when the name holds no bytes that are not text: Qt's own file classes may be
// given it.
bool IsText(QStringView name);

// The arguments after the program's name, each name's bytes kept.
QStringList ArgumentsOf(int argc, char** argv);

// The name for a message or a window: bytes that are not text, and control characters,
// as \xNN; cut in its middle beyond `maxChars`.
QString ShownName(QStringView name, qsizetype maxChars = 200);

// A message that holds names, as the bytes to write to a terminal or a log: the names'
// bytes exact, for an escaping printer (record/printable_text.h) to make readable.
inline std::string MessageBytes(QStringView text) { return NameBytes(text).toStdString(); }

// Opens `file` on the file named by `name`'s bytes (O_CLOEXEC; the descriptor is the
// file's). Empty when open, else the system's reason.
QString OpenFile(QFile& file, const QString& name, int flags);

// The name's folder and last part, by the name's text alone (nothing is read from the
// disk): "a/b" -> "a" and "b", "b" -> "." and "b", "/b" -> "/" and "b".
QString FolderOf(const QString& name);
QString LastPartOf(const QString& name);
// `name` inside `folder`.
QString InFolder(const QString& folder, const QString& name);

}  // namespace qx::files
