#pragma once
// The main of a benchmark program whose benchmarks need Qt's event loop on the main
// thread (the data thread hands its screens over through it).

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace qx::bench {

inline int RunWithEventLoop(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace qx::bench
