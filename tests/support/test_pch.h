// The headers nearly every test program parses, precompiled once for all of them
// (tests/CMakeLists.txt): GoogleTest, Qt's core, GUI and widgets, the standard library.
// Only headers from outside the project: a change to our own headers never rebuilds it.
// Nothing here may depend on a macro that differs between test programs: g++ would not
// take the header where it does. So not <QTest>, which looks at QT_NETWORK_LIB (defined
// only for the programs that link Qt's network module).
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
