#pragma once
// One way for every benchmark program to run: each benchmark repeated in a shuffled
// order (so a load that comes and goes on the machine falls on a figure and its baseline
// alike), the usual table, and the medians kept for the program's own summary.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qx::bench {

// Shows the usual table and keeps the median real time of every benchmark, in the
// benchmark's own unit.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> medians;
};

// Runs the benchmarks the command line selects, `repetitions` times each unless the
// command line says how often. False on an unknown option. The medians go to `medians`.
inline bool RunWithMedians(int argc, char** argv, int repetitions, std::map<std::string, double>* medians) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (int i = 1; i < argc; ++i) repetitionsGiven |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  std::string repetitionsOption = "--benchmark_repetitions=" + std::to_string(repetitions);
  std::string aggregatesOnly = "--benchmark_report_aggregates_only=true";
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  if (!repetitionsGiven) {
    args.push_back(repetitionsOption.data());
    args.push_back(aggregatesOnly.data());
    args.push_back(interleaving.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  *medians = std::move(reporter.medians);
  return true;
}

}  // namespace qx::bench
