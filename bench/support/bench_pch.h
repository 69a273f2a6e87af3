// The headers nearly every benchmark program parses, precompiled once for all of them
// (bench/CMakeLists.txt): Google Benchmark, Qt's core, GUI and widgets, the standard
// library. Only headers from outside the project, so a change to ours never rebuilds it,
// and none that reads a macro differing between the programs (Qt's module macros, say).
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
