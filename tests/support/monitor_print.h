/*
 * GoogleTest finds these PrintTo overloads by argument lookup, so failed assertions show Qt text
 * quoted, and lists one entry per line.
 */
#pragma once
// Readable QString values in GoogleTest failure messages.

#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Prints the list as braces enclosing each entry quoted and indented on its own line; an empty
// list prints as "{" and "}" on two lines.
inline void PrintTo(const QStringList& lines, std::ostream* os) {
  *os << "{\n";
  for (const QString& line : lines) *os << "  \"" << line.toStdString() << "\"\n";
  *os << "}";
}
