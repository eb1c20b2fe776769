// What the server benchmarks measure a call with: percentiles of samples, and the CPU time of
// the whole process (server and client threads), which the machine's load does not inflate the
// way it inflates wall-clock latency.
#pragma once

#include <ctime>

#include <algorithm>
#include <vector>

namespace korvalen::bench {

inline double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// REQUIRES: values is not empty.
inline double Percentile(std::vector<double> values, int percent) {
  std::sort(values.begin(), values.end());
  return values[values.size() * percent / 100];
}

}  // namespace korvalen::bench
