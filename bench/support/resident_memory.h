#pragma once
// The benchmark process's resident set size, from the kernel's count of resident pages.

#include <fstream>
#include <unistd.h>

namespace qx::bench {

inline double ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long sizePages = 0;
  long residentPages = 0;
  statm >> sizePages >> residentPages;
  return static_cast<double>(residentPages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

}  // namespace qx::bench
