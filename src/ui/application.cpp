#include "ui/application.h"

#include <QMessageBox>
#include <exception>

#include "ui/interface_language.h"

namespace qx {

void ShowErrorReport(const QString& message) {
  // Over the window the user works in: a box without a parent would come up behind the
  // main window, which stays on top.
  QMessageBox::critical(QApplication::activeWindow(), kApplicationTitle, message);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("qx4470"));
  setApplicationVersion(QStringLiteral(QX4470_VERSION));
  setOrganizationName(QStringLiteral("qx4470"));
  setDesktopFileName(QStringLiteral("qx4470"));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowErrorReport(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    ShowErrorReport(qx::app::InterfaceText("Unknown error"));
  }
  return false;
}

}  // namespace qx
