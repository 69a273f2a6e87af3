/*
 * Builds the HTML of the help dialogs: a keyboard map made from the panel key table and the
 * window's own keys, an about text with the version and build details, and a pointer to the manual
 * page. Texts go through InterfaceText for the current language and are HTML-escaped wherever they
 * are plain text.
 */
#include "panel/help_texts.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QStringList>

#include "panel/instrument_keys.h"
#include "ui/interface_language.h"

namespace qx::app {

namespace {

QString Row(const QString& keys, const QString& action) {
  // Both cells are escaped, so a key or action holding '<' or '&' shows as written; the middle
  // cell only puts space between the columns.
  return QStringLiteral("<tr><td><b>%1</b></td><td>&nbsp;&nbsp;</td><td>%2</td></tr>")
      .arg(keys.toHtmlEscaped(), action.toHtmlEscaped());
}

QString KeyNames(const QList<QKeySequence>& keys) {
  QStringList names;
  for (const QKeySequence& key : keys) names << key.toString(QKeySequence::NativeText);
  // Several keys for one action are joined with the translated separator.
  return names.join(InterfaceText(" or "));
}

}  // namespace

QString KeyboardMapHtml(const std::vector<WindowKeyLine>& addOnKeys) {
  QString rows;
  for (const PanelKey& key : kPanelKeys) {
    const QList<QKeySequence> pcKeys = PcKeysOf(key);
    // Panel keys with no PC key are left out of the map.
    if (!pcKeys.isEmpty()) rows += Row(KeyNames(pcKeys), InterfaceText(key.title));
  }
  QString window;
  window += Row(QKeySequence(Qt::Key_F10).toString(QKeySequence::NativeText), InterfaceText("Open the menus"));
  window += Row(QStringLiteral("Alt+F, Alt+V, Alt+I, Alt+H"), InterfaceText("Open the File, View, Interface or Help menu"));
  window += Row(QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText), InterfaceText("Snapshot"));
  // The caller's extra rows come after the fixed ones; Row escapes their texts, but they are not
  // translated here.
  for (const WindowKeyLine& line : addOnKeys) window += Row(line.keys, line.action);
  return QStringLiteral("<p>%1</p><table>%2</table><p>%3</p><table>%4</table><p>%5</p>")
      .arg(InterfaceText("The instrument's keys on the PC keyboard:").toHtmlEscaped(), rows,
           InterfaceText("The window's own keys:").toHtmlEscaped(), window,
           InterfaceText("The instrument's keys act while the main window or the USB events window is active, and "
                         "not while a menu, a dialog or a text field has the keyboard.")
               .toHtmlEscaped());
}

QString AboutHtml() {
  // The build must define QX4470_VERSION as a string literal, since QStringLiteral takes nothing
  // else.
  const QString version = QStringLiteral(QX4470_VERSION);
  QStringList lines;
  lines << QStringLiteral("<b>%1</b>").arg(InterfaceText("QX4470 Ultrasonic Flow Detector - USB Virtual Device").toHtmlEscaped());
  lines << InterfaceText("Version %1").arg(version);
  // The compiler part is chosen at build time, and the whole line is escaped only after its
  // arguments are filled in, so the version strings are escaped too.
  lines << InterfaceText("Build: Qt %1 (running on Qt %2), %3")
               .arg(QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()),
#if defined(__clang__)
                    QStringLiteral("clang " __clang_version__)
#elif defined(__GNUC__)
                    QStringLiteral("GCC " __VERSION__)
#else
                    QStringLiteral("C++")
#endif
                        )
               .toHtmlEscaped();
  lines << InterfaceText("Licence: proprietary, all rights reserved.").toHtmlEscaped();
  lines << QStringLiteral("Copyright 2026 The QX4470 virtual front panel developers");
  return lines.join(QStringLiteral("<br>"));
}

QString ManualHtml() {
  // The translation carries its own tags, so this text is returned as markup and is not escaped.
  return InterfaceText("<p>The manual is the manual page: in a terminal type <b>man qx4470</b> (and <b>man "
                       "qx4470-render</b> for the command-line renderer).</p><p><b>qx4470 --help</b> lists the "
                       "options. The package's documents are in /usr/share/doc/qx4470.</p>");
}

}  // namespace qx::app
