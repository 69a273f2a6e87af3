#pragma once
// The application object: its title and the standard error report for errors that
// escape a handler (a message box captioned with the title, showing the error).

#include <QApplication>
#include <QString>

namespace qx {

inline const QString kApplicationTitle = QStringLiteral("QX4470 virtual USB");

// The refusal of a second start: two lines, shown as two lines.
inline const QString kSecondCopyMessage =
    QStringLiteral("Programm for QX4470 had work.\nProhibited start more than one programm !!!");

// Shows `message` in the error box captioned with the application title.
void ShowErrorReport(const QString& message);

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  // Catches what a handler throws: Qt cannot carry an exception through its event loop.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace qx
