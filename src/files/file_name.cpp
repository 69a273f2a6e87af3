/*
 * Converts between a file name's bytes and a QString that keeps every one of them. NameFromBytes
 * turns valid UTF-8 into text and maps each other byte to a lone surrogate U+DC80 + (byte − 0x80).
 * NameBytes undoes that mapping exactly. IsEscapedByte tells such an escape apart from the low
 * half of a real surrogate pair, and IsText and ShownName both rely on it. OpenFile hands the
 * exact bytes to open(2). The folder helpers work on the text alone and never touch the disk.
 */
#include "files/file_name.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::files {

namespace {

// Only bytes 0x80..0xFF ever need an escape, because every byte below 0x80 decodes as a one-byte
// character. A stray 0xE9 becomes U+DC80 + 0x69 = U+DCE9.
constexpr char16_t kFirstEscape = 0xDC80;  // U+DC80 + byte, byte 0x80..0xFF
constexpr char16_t kLastEscape = 0xDCFF;

// The code point of the valid UTF-8 sequence at `at` and its length, or a length of 0.
// Overlong forms, surrogates and code points beyond U+10FFFF are not valid.
std::pair<char32_t, int> DecodeOne(const unsigned char* at, qsizetype left) {
  const unsigned char lead = at[0];
  if (lead < 0x80) return {lead, 1};
  int length = 0;
  char32_t point = 0;
  char32_t least = 0;
  // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 would start
  // code points past U+10FFFF, so all of these fall through to the invalid branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return {0, 0};
  }
  // A sequence cut short by the end of the name is invalid, so each of its bytes is escaped on its
  // own.
  if (left < length) return {0, 0};
  for (int i = 1; i < length; ++i) {
    if ((at[i] & 0xC0) != 0x80) return {0, 0};
    point = (point << 6) | (at[i] & 0x3F);
  }
  // E0 80 80 decodes to 0, which is below 0x800, so it is overlong and rejected. ED A0 80 decodes
  // to U+D800, a surrogate, so it is rejected too. This keeps real surrogates out of decoded text,
  // so they cannot be confused with escapes.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0, 0};
  return {point, length};
}

// Expects a code point no higher than U+10FFFF and does no check of its own.
void AppendUtf8(QByteArray& out, char32_t point) {
  if (point < 0x80) {
    out += char(point);
  } else if (point < 0x800) {
    out += char(0xC0 | (point >> 6));
    out += char(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += char(0xE0 | (point >> 12));
    out += char(0x80 | ((point >> 6) & 0x3F));
    out += char(0x80 | (point & 0x3F));
  } else {
    out += char(0xF0 | (point >> 18));
    out += char(0x80 | ((point >> 12) & 0x3F));
    out += char(0x80 | ((point >> 6) & 0x3F));
    out += char(0x80 | (point & 0x3F));
  }
}

bool IsEscapeRange(char16_t c) { return c >= kFirstEscape && c <= kLastEscape; }

// The decoding makes no lone high surrogate, so a low one in the escapes' range that does
// not follow a high one stands for a byte; after a high one it is half of a character.
bool IsEscapedByte(QStringView name, qsizetype i) {
  return IsEscapeRange(name[i].unicode()) && (i == 0 || !name[i - 1].isHighSurrogate());
}

}  // namespace

QString NameFromBytes(QByteArrayView bytes) {
  QString name;
  name.reserve(bytes.size());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (qsizetype at = 0; at < bytes.size();) {
    const auto [point, length] = DecodeOne(data + at, bytes.size() - at);
    if (length == 0) {
      name += QChar(char16_t(kFirstEscape + (data[at] - 0x80)));
      ++at;
      continue;
    }
    // A code point above U+FFFF becomes a surrogate pair here, so the name can grow by two QChars
    // for one character.
    name += QString::fromUcs4(&point, 1);
    at += length;
  }
  return name;
}

QByteArray NameBytes(QStringView name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    // The pair test runs before the escape test, so a low half in U+DC80..U+DCFF that follows a
    // high half is encoded as part of its character and is not taken for a byte.
    if (QChar::isHighSurrogate(c) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode())) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(c, name[i + 1].unicode()));
      ++i;
    } else if (IsEscapeRange(c)) {
      // Undoes NameFromBytes' escape: U+DCE9 gives back the byte 0xE9.
      bytes += char(c - kFirstEscape + 0x80);
    } else if (QChar::isSurrogate(c)) {
      AppendUtf8(bytes, 0xFFFD);  // made by no decoding: no name has it
    } else {
      AppendUtf8(bytes, c);
    }
  }
  return bytes;
}

bool IsText(QStringView name) {
  for (qsizetype i = 0; i < name.size(); ++i)
    if (IsEscapedByte(name, i)) return false;
  return true;
}

QStringList ArgumentsOf(int argc, char** argv) {
  QStringList arguments;
  // Starts at 1 so the program's own name is skipped.
  for (int i = 1; i < argc; ++i) arguments << NameFromBytes(QByteArrayView(argv[i]));
  return arguments;
}

QString ShownName(QStringView name, qsizetype maxChars) {
  QString shown;
  const auto escape = [&shown](unsigned value) {
    // The value is padded to two upper-case hex digits, so 0x0A shows as \x0A.
    shown += QStringLiteral("\\x") + QString::number(value, 16).toUpper().rightJustified(2, u'0');
  };
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    if (IsEscapedByte(name, i)) {
      escape(c - kFirstEscape + 0x80);
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      // A control character could move the terminal's cursor or change its colours.
      for (const char byte : NameBytes(name.mid(i, 1))) escape(static_cast<unsigned char>(byte));
    } else {
      shown += name[i];
    }
  }
  if (shown.size() <= maxChars) return shown;
  // The cut is measured on the escaped text. With maxChars 200 it keeps the first 100 and the last
  // 100 characters around "...", giving 203 characters.
  const qsizetype half = maxChars / 2;
  return shown.left(half) + QStringLiteral("...") + shown.right(maxChars - half);
}

QString OpenFile(QFile& file, const QString& name, int flags) {
  // Because the name's exact bytes reach open(2), escaped bytes meet the disk unchanged.
  const int fd = ::open(NameBytes(name).constData(), flags | O_CLOEXEC);
  if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
  const int access = flags & O_ACCMODE;
  const QIODevice::OpenMode mode = access == O_RDONLY   ? QIODevice::ReadOnly
                                   : access == O_WRONLY ? QIODevice::WriteOnly
                                                        : QIODevice::ReadWrite;
  // With AutoCloseHandle, closing `file` later closes the descriptor. If Qt refuses it, the
  // descriptor is closed here instead.
  if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return file.errorString();
  }
  return {};
}

QString FolderOf(const QString& name) {
  qsizetype slash = name.lastIndexOf(u'/');
  if (slash < 0) return QStringLiteral(".");
  while (slash > 0 && name[slash - 1] == u'/') --slash;
  return slash == 0 ? QStringLiteral("/") : name.left(slash);
}

// When there is no slash, lastIndexOf gives −1, so the whole name is returned. A name ending in
// "/" gives an empty last part.
QString LastPartOf(const QString& name) { return name.mid(name.lastIndexOf(u'/') + 1); }

QString InFolder(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

}  // namespace qx::files
